#pragma once

#include <optional>
#include <string_view>

#include "frame/exit_status.h"

namespace glyphmender {

// Ends the process: sends what standard output still holds (a failure of
// that last send is ignored), then exits with `status`.
[[noreturn]] void end_run(ExitStatus status);

// Ends a run that cannot go on: writes "glyphmender: MESSAGE[: DETAIL]" as
// one line to standard error, then ends with status 101.
[[noreturn]] void fatal_stop(std::string_view message, std::optional<std::string_view> detail = {});

}  // namespace glyphmender
