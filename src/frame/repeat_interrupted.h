#pragma once

#include <cerrno>

#include "frame/interrupt.h"

namespace glyphmender {

// How often a call interrupted by a signal is made in all before its EINTR
// counts as its failure.
inline constexpr int kInterruptedTries = 64;

// 0, or the error of a call that returned -1. A call interrupted by a signal
// (EINTR) is made again, a bounded number of times, unless `stop` says the
// run is ending: then the interruption is the call's failure, so that no
// wait outlives the signal the run stops for.
template <class Call>
int repeat_interrupted(Call call, const StopToken& stop) {
  for (int tries = 1;; ++tries) {
    if (call() >= 0) return 0;
    const int error = errno;
    if (error != EINTR || tries == kInterruptedTries || stop.requested()) return error;
  }
}

}  // namespace glyphmender
