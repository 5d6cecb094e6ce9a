#pragma once

#include <optional>
#include <string>

namespace glyphmender::testing {

// Undoes quoted rendering: the bytes between the quotation marks with every
// escape (\t \n \r \" \' \\ \u{hex} \xHH) decoded. Empty when the text is not
// in that form.
std::optional<std::string> unquote(const std::string& quoted);

}  // namespace glyphmender::testing
