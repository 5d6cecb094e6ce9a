#pragma once

#include <string>
#include <string_view>

namespace glyphmender {

// The quoted form of a value inside a message: between quotation marks, with
// \t \n \r, backslash before " ' and \, \u{hex} for characters that are not
// printable or extend a grapheme (Unicode 12.1), and \xHH for each byte that
// is not part of well-formed UTF-8 (paths are raw bytes).
std::string render_quoted(std::string_view text);

// True when quoted rendering writes the character as \u{...}.
bool escapes_as_code_point(char32_t cp);

}  // namespace glyphmender
