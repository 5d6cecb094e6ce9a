#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glyphmender {

// One step of UTF-8 decoding: the code point and how many bytes it took, or
// `valid == false` with `length == 1` when the byte at the position does not
// start a well-formed sequence (overlong forms, surrogates and values past
// U+10FFFF are ill-formed).
struct Utf8Step {
  char32_t code_point = 0;
  std::size_t length = 1;
  bool valid = false;
};

// Decodes the character that starts at `pos` (which must be < text.size()).
Utf8Step decode_utf8(std::string_view text, std::size_t pos);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);
// True when every byte of the text is below 0x80.
bool is_ascii(std::string_view text);

// Appends the UTF-8 form of a code point (which must be a Unicode scalar).
void append_utf8(std::string& out, char32_t cp);

}  // namespace glyphmender
