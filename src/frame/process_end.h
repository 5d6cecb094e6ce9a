#pragma once

#include <optional>
#include <string_view>

#include "frame/exit_status.h"
#include "frame/run_end.h"

namespace glyphmender {

// Ends the process: sends what standard output still holds (a failure of
// that last send is ignored), then exits with `status`.
[[noreturn]] void end_run(ExitStatus status);

// Ends a run that cannot go on: writes "glyphmender: MESSAGE[: DETAIL]" as
// one line to standard error, then ends with status 101.
[[noreturn]] void fatal_stop(std::string_view message, std::optional<std::string_view> detail = {});

// Sends what standard output holds and a line break, so that the last
// progress report on screen is the last one made (unless the output would
// wait for a reader), then ends the process by `signal` itself, as a shell
// expects of an interrupted command.
[[noreturn]] void end_by_signal(int signal);

// Ends the process the way `end` says: by its signal (after its message,
// if it has one), as a fatal stop, or with its status.
[[noreturn]] void finish_run(const RunEnd& end);

}  // namespace glyphmender
