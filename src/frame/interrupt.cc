// Interrupts: a signal is only noted when it arrives; the phases look at the
// note between steps and hand the end back to main.

#include "frame/interrupt.h"

#include <unistd.h>

#include <csignal>

#include "frame/output_channel.h"

namespace glyphmender {

namespace {

volatile std::sig_atomic_t g_signal = 0;

void note_signal(int signal) {
  if (g_signal == 0) g_signal = signal;
}

}  // namespace

void start_signal_handling() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for the answer returns, so the run can end.
  action.sa_flags = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int pending_interrupt() { return g_signal; }

void end_by_signal(int signal) {
  // A failure here has nowhere to go; the signal still ends the process.
  standard_output().take("\n");
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  _exit(128 + signal);
}

}  // namespace glyphmender
