// Where the scan starts and the pattern that walks everything below it.

#include "scan/base_directory.h"

#include "base/quoted.h"
#include "base/utf8.h"

namespace glyphmender {

PhaseResult<std::string> resolve_base_directory(std::string_view given, const char* home) {
  if (!given.empty()) return std::string(given);
  constexpr std::string_view kMessage = "$HOME not set. Please specify a directory.";
  if (!home) return RunEnd::fatal(std::string(kMessage), "NotPresent");
  const std::string_view value(home);
  if (!is_valid_utf8(value)) {
    return RunEnd::fatal(std::string(kMessage), "NotUnicode(" + render_quoted(value) + ")");
  }
  // Plain concatenation: HOME=/home/u/ gives a doubled slash, walked as one.
  return std::string(value) + "/Pictures/collections";
}

std::string build_search_pattern(std::string_view base) {
  std::string pattern(base);
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += "**/*";
  return pattern;
}

}  // namespace glyphmender
