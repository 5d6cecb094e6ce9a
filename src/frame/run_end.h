#pragma once

#include <optional>
#include <string>
#include <variant>

#include "frame/exit_status.h"

namespace glyphmender {

// How the run ends when a phase cannot hand a value on to the next one: a
// planned end with a status, a fatal stop, or a signal that interrupted it
// (which may still have a fatal stop's message to say first).
struct RunEnd {
  ExitStatus status = ExitStatus::Success;
  std::string message;                // a fatal stop's message
  std::optional<std::string> detail;  // and its detail, if any
  int signal = 0;                     // nonzero: the run ends by this signal

  // Whether a fatal stop's message already says what went wrong.
  bool reported() const { return status == ExitStatus::Fatal && !message.empty(); }

  static RunEnd with_status(ExitStatus status) { return {status, {}, {}, 0}; }
  static RunEnd fatal(std::string message, std::optional<std::string> detail = {}) {
    return {ExitStatus::Fatal, std::move(message), std::move(detail), 0};
  }
  static RunEnd interrupted(int signal) { return {ExitStatus::Fatal, {}, {}, signal}; }
};

// What a phase returns: its value for the next phase, or how the run ends.
// Every phase returns this; the calls beneath them return an error number.
template <class T>
using PhaseResult = std::variant<T, RunEnd>;

// The value of a phase that hands nothing on: the run goes on.
struct Continue {};

// The end a phase's result carries, or null when the run goes on.
template <class T>
const RunEnd* end_of(const PhaseResult<T>& result) {
  return std::get_if<RunEnd>(&result);
}

}  // namespace glyphmender
