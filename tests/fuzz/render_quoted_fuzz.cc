// Quoted rendering of arbitrary bytes: the result is valid UTF-8, shows no
// raw control, unprintable or grapheme-extending character, and decoding its
// escapes gives back the input byte for byte.

#include <cstdint>
#include <string>

#include "base/quoted.h"
#include "base/utf8.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace glyphmender;

// Every \u{...} escape names a character that must be escaped.
bool escapes_are_needed(const std::string& quoted) {
  for (std::size_t i = quoted.find("\\u{"); i != std::string::npos;
       i = quoted.find("\\u{", i + 1)) {
    // Skip a backslash that is itself escaped ("\\u{" is "\\" then "u{").
    std::size_t backslashes = 0;
    for (std::size_t k = i; k > 0 && quoted[k - 1] == '\\'; --k) ++backslashes;
    if (backslashes % 2 == 1) continue;
    const std::size_t close = quoted.find('}', i);
    if (close == std::string::npos) return false;
    const char32_t cp =
        static_cast<char32_t>(std::stoul(quoted.substr(i + 3, close - i - 3), nullptr, 16));
    if (!escapes_as_code_point(cp)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string quoted = render_quoted(input);
  FUZZ_CHECK(is_valid_utf8(quoted));
  for (std::size_t pos = 0; pos < quoted.size();) {
    const Utf8Step step = decode_utf8(quoted, pos);
    FUZZ_CHECK(!escapes_as_code_point(step.code_point));
    pos += step.length;
  }
  const auto decoded = parse_quoted(quoted);
  FUZZ_CHECK(decoded && *decoded == input);
  FUZZ_CHECK(escapes_are_needed(quoted));
  return 0;
}
