#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glyphmender {

// A name as NTFS and exFAT compare names: every code point below U+10000 by
// its simple uppercase form (Unicode 12.1), everything else, ill-formed
// bytes included, as it is. Two names with one folded form are one name
// there: "A.jpg" and "a.jpg".
std::string fold_case(std::string_view name);

// The UTF-16 code units of a name in valid UTF-8 (two for a character past
// U+FFFF), which NTFS and exFAT limit to 255.
std::size_t utf16_length(std::string_view name);

}  // namespace glyphmender
