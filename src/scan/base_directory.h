#pragma once

#include <string>
#include <string_view>

#include "frame/run_end.h"

namespace glyphmender {

// The base directory given on the command line (`given`, empty when none
// was), or `home` (the value of HOME, null when unset) followed by
// "/Pictures/collections". HOME unset or not UTF-8 gives the fatal stop.
PhaseResult<std::string> resolve_base_directory(std::string_view given, const char* home);

// What the walk is given: the base, a "/" unless it ends in one, "**/*".
std::string build_search_pattern(std::string_view base);

}  // namespace glyphmender
