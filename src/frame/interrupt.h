#pragma once

#include <csignal>

namespace glyphmender {

// Whether the run has been asked to stop, and by which signal: the one
// question every phase asks between two steps (never in the middle of a
// rename). The process's token is the handlers' note; a test makes its own.
class StopToken {
 public:
  explicit StopToken(const volatile std::sig_atomic_t& noted) : noted_(noted) {}
  // The first interrupting signal that has arrived, or 0.
  int signal() const { return noted_; }
  bool requested() const { return noted_ != 0; }

 private:
  const volatile std::sig_atomic_t& noted_;
};

// Sets the signals up for the run: a broken pipe or a write past the file
// size limit fails the write instead of killing the process, a lease break
// (SIGIO) is held back for the renames to ask for, and SIGINT, SIGTERM and
// SIGHUP are only noted, so that the run can stop between two steps and
// then end by that signal. A signal ignored when the program starts (as `nohup` and a
// script's `&` leave them) stays ignored. Returns the process's token.
const StopToken& start_signal_handling();

// The token the handlers note their signal in.
const StopToken& process_stop();

// A token that never says stop, for runs that take no signals.
const StopToken& no_stop();

// Waits `milliseconds`, or until the run is asked to stop: 0, or EINTR once
// `stop` says so. A signal that came just before the wait is not missed.
int pause_for(int milliseconds, const StopToken& stop);

// Waits until the descriptor is ready for `events` (POLLIN, POLLOUT) or the
// run is asked to stop: returns 0, or EINTR once `stop` says so. A signal
// that came just before the wait is not missed. A descriptor that is not
// open, or on which the call would not wait (non-blocking, or a terminal
// read from outside its foreground group), counts as ready: the call that
// follows reports it.
int wait_until_ready(int fd, short events, const StopToken& stop);

// The same, giving up after `milliseconds`: then ETIMEDOUT.
int wait_until_ready_for(int fd, short events, int milliseconds, const StopToken& stop);

// For tests: a function each wait calls right before it sleeps, once the
// interrupting signals are held back, or nullptr for none.
using BeforeSleep = void (*)();
void set_before_sleep(BeforeSleep call);

}  // namespace glyphmender
