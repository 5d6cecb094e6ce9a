#include "frame/repeat_interrupted.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace glyphmender {
namespace {

// A call that fails with `error` its first `failures` times, then succeeds;
// counts how often it was made.
struct Call {
  int failures;
  int error;
  int made = 0;
  int operator()() {
    if (made++ < failures) {
      errno = error;
      return -1;
    }
    return 0;
  }
};

// An interrupted call is made again, a bounded number of times, until the
// run is asked to stop; any other error is the call's at once.
TEST(RepeatInterrupted, RepeatsAnInterruptionBoundedlyAndNeverOnceTheRunStops) {
  Call twice{2, EINTR};
  EXPECT_EQ(repeat_interrupted([&] { return twice(); }, no_stop()), 0);
  EXPECT_EQ(twice.made, 3);

  Call always{1 << 20, EINTR};
  EXPECT_EQ(repeat_interrupted([&] { return always(); }, no_stop()), EINTR);
  EXPECT_EQ(always.made, kInterruptedTries);

  volatile std::sig_atomic_t interrupted = SIGINT;
  Call stopping{1 << 20, EINTR};
  EXPECT_EQ(repeat_interrupted([&] { return stopping(); }, StopToken(interrupted)), EINTR);
  EXPECT_EQ(stopping.made, 1);

  Call denied{1, EACCES};
  EXPECT_EQ(repeat_interrupted([&] { return denied(); }, no_stop()), EACCES);
  EXPECT_EQ(denied.made, 1);
}

}  // namespace
}  // namespace glyphmender
