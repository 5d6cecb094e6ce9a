#pragma once

namespace glyphmender {

// Sets the signals up for the run: a broken pipe or a write past the file
// size limit fails the write instead of killing the process, and SIGINT,
// SIGTERM and SIGHUP are only noted, so that the run can stop between two
// steps (never in the middle of a rename) and then end by that signal.
void start_signal_handling();

// The first interrupting signal that has arrived, or 0.
int pending_interrupt();

// Sends what standard output holds and a line break, so that the last
// progress report on screen is the last one made, then ends the process by
// `signal` itself, as a shell expects of an interrupted command.
[[noreturn]] void end_by_signal(int signal);

}  // namespace glyphmender
