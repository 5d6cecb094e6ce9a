#include "frame/interrupt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace glyphmender {
namespace {

volatile std::sig_atomic_t g_noted = 0;
void note(int signal) { g_noted = signal; }
void send_term() { raise(SIGTERM); }

// A SIGTERM that arrives after the wait has asked the token and before it
// sleeps ends the wait: the signal is held back until the sleep lets it in.
class SignalBeforeTheSleep : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction action = {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &action, &handler_before_), 0);
    sigprocmask(SIG_SETMASK, nullptr, &mask_before_);
    g_noted = 0;
    set_before_sleep(send_term);
  }
  void TearDown() override {
    set_before_sleep(nullptr);
    // The wait gives back the mask it found.
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGTERM), sigismember(&mask_before_, SIGTERM));
    sigaction(SIGTERM, &handler_before_, nullptr);
  }
  const StopToken stop_{g_noted};

 private:
  struct sigaction handler_before_ = {};
  sigset_t mask_before_ = {};
};

// A wait that missed the signal would sleep its whole time and return 0.
TEST_F(SignalBeforeTheSleep, EndsAPause) {
  EXPECT_EQ(pause_for(10'000, stop_), EINTR);
  EXPECT_EQ(g_noted, SIGTERM);
}

TEST_F(SignalBeforeTheSleep, EndsAWaitForADescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Written only after ten seconds: a wait that missed the signal ends
  // then, ready, and returns 0.
  const pid_t writer = fork();
  if (writer == 0) {
    sleep(10);
    _exit(write(fds[1], "x", 1) == 1 ? 0 : 1);
  }
  EXPECT_EQ(wait_until_ready(fds[0], POLLIN, stop_), EINTR);
  EXPECT_EQ(g_noted, SIGTERM);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
}

TEST(Interrupt, APauseWithoutASignalRunsItsTime) { EXPECT_EQ(pause_for(1, no_stop()), 0); }

}  // namespace
}  // namespace glyphmender
