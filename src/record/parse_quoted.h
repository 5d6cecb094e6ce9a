#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace glyphmender {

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
