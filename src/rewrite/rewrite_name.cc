// The name rules: Twitter extension fixes first (with -E every mangled
// picture suffix), then the reserved-character substitutions of the chosen
// set, one byte at a time; for the Windows set, the trailing-dot and
// device-name steps last.

#include "rewrite/rewrite_name.h"

#include <array>
#include <cstdint>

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

// What each byte becomes: nothing for a byte that stays.
template <std::size_t N>
const std::array<std::string_view, 256>& replacements(const char (&members)[N],
                                                      bool use_replacement_char) {
  static const std::array<std::string_view, 256> kLookAlikes = replacements_of(members, false);
  static const std::array<std::string_view, 256> kReplacementChars = replacements_of(members, true);
  return use_replacement_char ? kReplacementChars : kLookAlikes;
}

// Appends `name` from byte `from` on to `out`, each member replaced, the
// bytes between them appended as runs.
void substitute(std::string_view name, std::size_t from,
                const std::array<std::string_view, 256>& replacement, std::string& out) {
  std::size_t run = from;
  for (std::size_t i = from; i < name.size(); ++i) {
    const std::string_view r = replacement[static_cast<unsigned char>(name[i])];
    if (r.empty()) continue;
    out.append(name, run, i - run);
    out.append(r);
    run = i + 1;
  }
  out.append(name, run);
}

const std::array<std::string_view, 256>& replacements_for(CharacterSet charset,
                                                          bool use_replacement_char) {
  switch (charset) {
    case CharacterSet::Full:
      return replacements(rules::kFullMembers, use_replacement_char);
    case CharacterSet::Minimal:
      return replacements(rules::kMinimalMembers, use_replacement_char);
    case CharacterSet::Windows:
      break;
  }
  return replacements(rules::kWindowsMembers, use_replacement_char);
}

// The extension fixes whose patterns the name holds, a bit each by row:
// every pattern starts with a dot, so one look at each dot of the name
// finds them all.
static_assert(rules::kExtensionFixes.size() <= 32 && rules::kPatternStart == '.');
std::uint32_t extension_patterns_in(std::string_view name) {
  std::uint32_t found = 0;
  for (std::size_t i = name.find('.'); i != std::string_view::npos; i = name.find('.', i + 1)) {
    const std::string_view rest = name.substr(i);
    for (std::size_t row = 0; row < rules::kExtensionFixes.size(); ++row) {
      if (rest.starts_with(rules::kExtensionFixes[row].pattern)) found |= std::uint32_t{1} << row;
    }
  }
  return found;
}

}  // namespace

std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement) {
  std::string out(text);
  replace_all_in(out, pattern, replacement);
  return out;
}

void replace_all_in(std::string& text, std::string_view pattern, std::string_view replacement) {
  if (pattern.empty()) return;
  for (std::size_t hit = text.find(pattern); hit != std::string::npos;
       hit = text.find(pattern, hit + replacement.size())) {
    text.replace(hit, pattern.size(), replacement);
  }
}

std::string fix_extensions(std::string_view name) {
  std::string out(name);
  // The patterns are looked for again after each fix made, which may join
  // a later one.
  std::uint32_t found = extension_patterns_in(out);
  for (std::size_t row = 0; found != 0 && row < rules::kExtensionFixes.size(); ++row) {
    if ((found >> row & 1) == 0) continue;
    const rules::Substitution& s = rules::kExtensionFixes[row];
    replace_all_in(out, s.pattern, s.replacement);
    found = extension_patterns_in(out);
  }
  return out;
}

std::string replace_reserved(std::string_view name, CharacterSet charset,
                             bool use_replacement_char) {
  std::string out;
  out.reserve(name.size());
  substitute(name, 0, replacements_for(charset, use_replacement_char), out);
  return out;
}

std::string rewrite_name(std::string_view name, const NameRules& rules) {
  if (!may_rewrite(name, rules)) return std::string(name);
  return rewrite_name_in_full(name, rules);
}

std::string rewrite_name_in_full(std::string_view name, const NameRules& rules) {
  std::string fixed = rules.all_extensions ? fix_all_extensions(name)
                      : rules.extensions   ? fix_extensions(name)
                                           : std::string(name);
  // Replaced where a member first stands, if any: a name that had only its
  // extension to fix is kept as it is, with no copy.
  const auto& replacement = replacements_for(rules.charset, rules.use_replacement_char);
  std::size_t first = 0;
  while (first < fixed.size() && replacement[static_cast<unsigned char>(fixed[first])].empty()) {
    ++first;
  }
  std::string out;
  if (first == fixed.size()) {
    out = std::move(fixed);
  } else {
    out.reserve(fixed.size() + 8);
    out.append(fixed, 0, first);
    substitute(fixed, first, replacement, out);
  }
  if (rules.charset == CharacterSet::Windows) {
    mend_trailing_dot_or_space(out, rules.use_replacement_char);
    mend_device_name(out, rules.use_replacement_char);
  }
  return out;
}

}  // namespace glyphmender
