#pragma once

#include <string>
#include <string_view>

#include "rewrite/run_settings.h"

namespace glyphmender {

// The base directory given on the command line, or $HOME followed by
// "/Pictures/collections". HOME unset or not UTF-8 is a fatal stop.
std::string resolve_base_directory(const RunSettings& settings);

// What the walk is given: the base, a "/" unless it ends in one, "**/*".
std::string build_search_pattern(std::string_view base);

}  // namespace glyphmender
