#pragma once

#include <string>
#include <string_view>

#include "rewrite/run_settings.h"

namespace glyphmender {

// Replaces every occurrence of `pattern` in `text`, scanning left to right and
// resuming after each replacement, so replaced text is never searched again.
std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement);

// Undoes Twitter's picture suffixes: "a.jpg:large" -> "a.jpg".
std::string fix_extensions(std::string_view name);

// Replaces each reserved character of `charset` by its look-alike, or by
// U+FFFD when `use_replacement_char` is set: "s:d" -> "sːd".
std::string replace_reserved(std::string_view name, CharacterSet charset,
                             bool use_replacement_char);

// False when no rule can change the name: it holds no reserved character of
// the set and, with extension fixing on, no start of an extension pattern
// (".jpg" followed by ":", "_" or ".", or ".jpeg."). One scan, no copy.
bool may_rewrite(std::string_view name, const RunSettings& settings);

// The name an entry should carry: extension fixes (when enabled), then the
// reserved-character substitutions. Equal to `name` when nothing applies.
std::string rewrite_name(std::string_view name, const RunSettings& settings);

}  // namespace glyphmender
