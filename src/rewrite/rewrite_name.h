#pragma once

#include <string>
#include <string_view>

#include "rewrite/name_filter.h"
#include "rewrite/name_rules.h"
#include "rewrite/picture_suffix.h"

namespace glyphmender {

// Replaces every occurrence of `pattern` in `text`, scanning left to right and
// resuming after each replacement, so replaced text is never searched again.
std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement);
// The same, made in `text` itself; `pattern` and `replacement` lie outside it.
void replace_all_in(std::string& text, std::string_view pattern, std::string_view replacement);

// Undoes Twitter's picture suffixes: "a.jpg:large" -> "a.jpg".
std::string fix_extensions(std::string_view name);

// Replaces each reserved character of `charset` by its look-alike (for the
// Windows set's control characters, their Control Pictures), or by U+FFFD
// when `use_replacement_char` is set: "s:d" -> "sːd".
std::string replace_reserved(std::string_view name, CharacterSet charset,
                             bool use_replacement_char);

// The name an entry should carry: extension fixes (when enabled), then the
// reserved-character substitutions, then for the Windows set the trailing
// dot or space and a device name. Equal to `name` when nothing applies.
std::string rewrite_name(std::string_view name, const NameRules& rules);
// The same steps without the quick test (may_rewrite) in front: what the
// test may skip only for names these leave as they are.
std::string rewrite_name_in_full(std::string_view name, const NameRules& rules);

}  // namespace glyphmender
