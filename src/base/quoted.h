#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace glyphmender {

// The quoted form in which paths, words and error texts stand inside
// messages and the record, written and read back here side by side.

// The quoted form of a value inside a message: between quotation marks, with
// \t \n \r, backslash before " ' and \, \u{hex} for characters that are not
// printable or extend a grapheme (Unicode 12.1), and \xHH for each byte that
// is not part of well-formed UTF-8 (paths are raw bytes).
std::string render_quoted(std::string_view text);
// The same form appended to `out`: a buffer kept from one value to the
// next costs no allocation per value.
void append_quoted(std::string& out, std::string_view text);

// True when quoted rendering writes the character as \u{...}.
bool escapes_as_code_point(char32_t cp);

// Reads back what render_quoted wrote: the bytes between the quotation
// marks with every escape (\t \n \r \" \' \\ \u{hex} \xHH) decoded. Nothing
// when the text is not exactly one value in that form.
std::optional<std::string> parse_quoted(std::string_view quoted);

// Reads one quoted value that starts at `pos` in `text` and moves `pos`
// past its closing quotation mark. Nothing, and `pos` unchanged, when none
// starts there; then `ran_out`, if given, says whether the text ended
// before the value did (a value cut short) rather than holding something
// no rendering writes.
std::optional<std::string> read_quoted(std::string_view text, std::size_t& pos,
                                       bool* ran_out = nullptr);

}  // namespace glyphmender
