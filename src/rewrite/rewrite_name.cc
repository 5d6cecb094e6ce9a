// The name rules: Twitter extension fixes first (with -E every mangled
// picture suffix), then the reserved-character substitutions of the chosen
// set, one byte at a time; for the Windows set, the trailing-dot and
// device-name steps last.

#include "rewrite/rewrite_name.h"

#include <array>

#include "rewrite/name_filter.h"
#include "rewrite/picture_suffix.h"
#include "rewrite/rule_tables.h"
#include "rewrite/windows_names.h"

namespace glyphmender {

namespace {

// Every look-alike is made of bytes past ASCII and every member is ASCII, so
// no replacement makes or hides another member: one pass over the name
// gives what replacing each member in turn, in the set's order, would.
constexpr bool look_alikes_past_ascii(std::string_view members) {
  for (const char member : members) {
    for (const char c : rules::look_alike_of(member)) {
      if (static_cast<unsigned char>(c) < 0x80) return false;
    }
    if (static_cast<unsigned char>(member) >= 0x80) return false;
  }
  for (const char c : rules::kReplacementChar) {
    if (static_cast<unsigned char>(c) < 0x80) return false;
  }
  return true;
}
static_assert(look_alikes_past_ascii(rules::kWindowsMembers) &&
              look_alikes_past_ascii(rules::kFullMembers) &&
              look_alikes_past_ascii(rules::kMinimalMembers));

// What each byte value becomes: its look-alike for a member, else nothing.
template <std::size_t N>
constexpr std::array<std::string_view, 256> replacements_of(const char (&members)[N],
                                                            bool use_replacement_char) {
  std::array<std::string_view, 256> replacement{};
  for (std::size_t i = 0; i + 1 < N; ++i) {
    replacement[static_cast<unsigned char>(members[i])] =
        use_replacement_char ? rules::kReplacementChar : rules::look_alike_of(members[i]);
  }
  return replacement;
}

template <std::size_t N>
std::string substitute_set(std::string_view name, const char (&members)[N],
                           bool use_replacement_char) {
  static const std::array<std::string_view, 256> kLookAlikes = replacements_of(members, false);
  static const std::array<std::string_view, 256> kReplacementChars = replacements_of(members, true);
  const auto& replacement = use_replacement_char ? kReplacementChars : kLookAlikes;
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const std::string_view r = replacement[static_cast<unsigned char>(c)];
    if (r.empty()) {
      out += c;
    } else {
      out += r;
    }
  }
  return out;
}

bool may_need_extension_fix(std::string_view name) {
  for (std::size_t i = name.find('.'); i != std::string_view::npos; i = name.find('.', i + 1)) {
    const std::string_view rest = name.substr(i);
    for (const rules::Substitution& s : rules::kExtensionFixes) {
      if (rest.starts_with(s.pattern)) return true;
    }
  }
  return false;
}

}  // namespace

std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (!pattern.empty()) {
    const std::size_t hit = text.find(pattern, from);
    if (hit == std::string_view::npos) break;
    out.append(text, from, hit - from);
    out.append(replacement);
    from = hit + pattern.size();
  }
  out.append(text, from);
  return out;
}

std::string fix_extensions(std::string_view name) {
  std::string out(name);
  if (!may_need_extension_fix(name)) return out;
  for (const rules::Substitution& s : rules::kExtensionFixes) {
    if (out.find(s.pattern) == std::string::npos) continue;
    out = replace_all(out, s.pattern, s.replacement);
  }
  return out;
}

std::string replace_reserved(std::string_view name, CharacterSet charset,
                             bool use_replacement_char) {
  switch (charset) {
    case CharacterSet::Full:
      return substitute_set(name, rules::kFullMembers, use_replacement_char);
    case CharacterSet::Minimal:
      return substitute_set(name, rules::kMinimalMembers, use_replacement_char);
    case CharacterSet::Windows:
      return substitute_set(name, rules::kWindowsMembers, use_replacement_char);
  }
  return std::string(name);
}

std::string rewrite_name(std::string_view name, const NameRules& rules) {
  if (!may_rewrite(name, rules)) return std::string(name);
  return rewrite_name_in_full(name, rules);
}

std::string rewrite_name_in_full(std::string_view name, const NameRules& rules) {
  std::string fixed = rules.all_extensions ? fix_all_extensions(name)
                      : rules.extensions   ? fix_extensions(name)
                                           : std::string(name);
  std::string out = replace_reserved(fixed, rules.charset, rules.use_replacement_char);
  if (rules.charset == CharacterSet::Windows) {
    mend_trailing_dot_or_space(out, rules.use_replacement_char);
    mend_device_name(out, rules.use_replacement_char);
  }
  return out;
}

}  // namespace glyphmender
