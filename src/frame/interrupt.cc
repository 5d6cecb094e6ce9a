// Interrupts: a signal is only noted when it arrives; the phases look at the
// note between steps, through the stop token, and hand the end back to main.

#include "frame/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace glyphmender {

namespace {

volatile std::sig_atomic_t g_signal = 0;

void note_signal(int signal) {
  if (g_signal == 0) g_signal = signal;
}

}  // namespace

const StopToken& start_signal_handling() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A lease break (SIGIO) waits, blocked, for the renames to take it.
  std::signal(SIGIO, SIG_IGN);
  sigset_t lease_breaks;
  sigemptyset(&lease_breaks);
  sigaddset(&lease_breaks, SIGIO);
  sigprocmask(SIG_BLOCK, &lease_breaks, nullptr);
  struct sigaction action = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for the answer, or a write blocked on a
  // full pipe, returns, so the run can end.
  action.sa_flags = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before = {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  return process_stop();
}

const StopToken& process_stop() {
  static const StopToken token(g_signal);
  return token;
}

namespace {

// Whether a call on the descriptor that is not ready would wait: not when
// it is non-blocking (the call then fails with EAGAIN, which is its answer),
// nor for a read of a terminal by a process outside its foreground group,
// which the terminal stops (SIGTTIN) or refuses (EIO, for an orphaned
// group) at once but never wakes a wait for.
bool call_would_wait(int fd, short events) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) return false;
  if ((events & POLLIN) != 0 && isatty(fd)) {
    const pid_t foreground = tcgetpgrp(fd);
    if (foreground >= 0 && foreground != getpgrp()) return false;
  }
  return true;
}

}  // namespace

namespace {

BeforeSleep g_before_sleep = nullptr;

// ppoll of `fds` (none for a plain pause), the interrupting signals let in
// only by the wait itself, so that one that comes just before it ends it:
// 0 once it returns (ETIMEDOUT when the timeout ended a wait for `fds`),
// EINTR once `stop` says so.
int wait_letting_stops_in(pollfd* fds, nfds_t count, const timespec* timeout,
                          const StopToken& stop) {
  sigset_t interrupts;
  sigset_t before;
  sigemptyset(&interrupts);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal);
  sigprocmask(SIG_BLOCK, &interrupts, &before);
  int result = 0;
  for (;;) {
    if (stop.requested()) {
      result = EINTR;
      break;
    }
    if (g_before_sleep != nullptr) g_before_sleep();
    // Another signal's EINTR waits again, a pause anew.
    const int ready = ppoll(fds, count, timeout, &before);
    if (ready == 0 && count > 0) result = ETIMEDOUT;
    if (ready >= 0 || errno != EINTR) break;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return result;
}

}  // namespace

int pause_for(int milliseconds, const StopToken& stop) {
  const timespec timeout = {milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
  return wait_letting_stops_in(nullptr, 0, &timeout, stop);
}

namespace {

int wait_until(int fd, short events, const timespec* timeout, const StopToken& stop) {
  if (fd < 0) return 0;
  pollfd p = {fd, events, 0};
  // Ready at once, the usual case: the signal mask stays as it is.
  if (poll(&p, 1, 0) == 1) return 0;
  if (!call_would_wait(fd, events)) return 0;
  return wait_letting_stops_in(&p, 1, timeout, stop);
}

}  // namespace

int wait_until_ready(int fd, short events, const StopToken& stop) {
  return wait_until(fd, events, nullptr, stop);
}

int wait_until_ready_for(int fd, short events, int milliseconds, const StopToken& stop) {
  const timespec timeout = {milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
  return wait_until(fd, events, &timeout, stop);
}

void set_before_sleep(BeforeSleep call) { g_before_sleep = call; }

const StopToken& no_stop() {
  static const volatile std::sig_atomic_t never = 0;
  static const StopToken token(never);
  return token;
}

}  // namespace glyphmender
