// The name rules: Twitter extension fixes first, then the reserved-character
// substitutions of the chosen set, all through one substitution primitive.

#include "rewrite/rewrite_name.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace glyphmender {

namespace {

struct Substitution {
  std::string_view pattern;
  std::string_view replacement;
};

// Order matters: "a.jpg_large.jpg" -> "a.jpg.jpg" (row 2) -> "a.jpg" (row 6).
constexpr std::array<Substitution, 8> kExtensionFixes = {{
    {".jpg:large", ".jpg"},
    {".jpg_large", ".jpg"},
    {".jpg:small", ".jpg"},
    {".jpg_small", ".jpg"},
    {".jpeg.jpg", ".jpg"},
    {".jpg.jpg", ".jpg"},
    {".jpeg.jpeg", ".jpeg"},
    {".jpg.jpeg", ".jpeg"},
}};

// Each reserved character with its look-alike: the one table both sets and
// every filter below are read from.
struct LookAlike {
  char reserved;
  std::string_view homoglyph;
};
constexpr std::array<LookAlike, 9> kLookAlikes = {{
    {'<', "\uFE64"},   // SMALL LESS-THAN SIGN
    {'>', "\uFE65"},   // SMALL GREATER-THAN SIGN
    {':', "\u02D0"},   // MODIFIER LETTER TRIANGULAR COLON
    {'"', "\u201C"},   // LEFT DOUBLE QUOTATION MARK
    {'/', "\u2044"},   // FRACTION SLASH
    {'\\', "\u2216"},  // SET MINUS
    {'|', "\u2F01"},   // KANGXI RADICAL LINE
    {'?', "\uFE56"},   // SMALL QUESTION MARK
    {'*', "\uFE61"},   // SMALL ASTERISK
}};

// The members of each set, in the order their substitutions run.
constexpr char kFullMembers[] = "<>:\"/\\|?*";  // what Windows reserves
constexpr char kMinimalMembers[] = ":?|/";      // what FUSE NTFS refuses

constexpr std::string_view homoglyph_of(char reserved) {
  for (const LookAlike& l : kLookAlikes) {
    if (l.reserved == reserved) return l.homoglyph;
  }
  return {};
}

// Every member has a look-alike, checked when this file compiles.
template <std::size_t N>
constexpr bool all_have_look_alikes(const char (&members)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (homoglyph_of(members[i]).empty()) return false;
  }
  return true;
}
static_assert(all_have_look_alikes(kFullMembers) && all_have_look_alikes(kMinimalMembers));

constexpr std::string_view kReplacementChar = "\uFFFD";

template <std::size_t N>
std::string substitute_set(std::string_view name, const char (&members)[N],
                           bool use_replacement_char) {
  std::string out(name);
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const std::string_view pattern(&members[i], 1);
    if (out.find(pattern) == std::string::npos) continue;
    out = replace_all(out, pattern,
                      use_replacement_char ? kReplacementChar : homoglyph_of(members[i]));
  }
  return out;
}

// Whether one of the extension patterns starts at `i`.
bool extension_pattern_at(std::string_view name, std::size_t i) {
  const std::string_view rest = name.substr(i);
  for (const Substitution& s : kExtensionFixes) {
    if (rest.starts_with(s.pattern)) return true;
  }
  return false;
}

bool may_need_extension_fix(std::string_view name) {
  for (std::size_t i = name.find('.'); i != std::string_view::npos; i = name.find('.', i + 1)) {
    if (extension_pattern_at(name, i)) return true;
  }
  return false;
}

// Each byte of a set repeated over a word, for the test below.
template <std::size_t N>
struct ByteSet {
  std::uint64_t repeated[N];
  constexpr explicit ByteSet(const char (&bytes)[N + 1]) : repeated() {
    for (std::size_t i = 0; i < N; ++i) {
      repeated[i] = 0x0101010101010101u * static_cast<unsigned char>(bytes[i]);
    }
  }
};

constexpr ByteSet<sizeof kFullMembers - 1> kFullBytes(kFullMembers);
constexpr ByteSet<sizeof kMinimalMembers - 1> kMinimalBytes(kMinimalMembers);

template <std::size_t N>
bool word_holds(std::uint64_t word, const ByteSet<N>& set) {
  // A byte equal to the set's byte leaves a zero byte in word ^ repeated,
  // which the borrow test finds (exactly, for the question "any?").
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  std::uint64_t found = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const std::uint64_t v = word ^ set.repeated[i];
    found |= (v - kOnes) & ~v;
  }
  return (found & 0x8080808080808080u) != 0;
}

// Whether any byte of `name` is in the set, eight bytes at a time.
template <std::size_t N>
bool holds_any_byte(std::string_view name, const ByteSet<N>& set) {
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t word = 0;
  if (n < 8) {
    std::memcpy(&word, p, n);  // zero padding matches no reserved byte
    return word_holds(word, set);
  }
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&word, p + i, 8);
    if (word_holds(word, set)) return true;
  }
  std::memcpy(&word, p + n - 8, 8);  // the last, partly overlapping word
  return word_holds(word, set);
}

// A name shorter than every extension pattern holds none of them.
constexpr std::size_t shortest_extension_pattern() {
  std::size_t shortest = kExtensionFixes[0].pattern.size();
  for (const Substitution& s : kExtensionFixes) shortest = std::min(shortest, s.pattern.size());
  return shortest;
}
constexpr std::size_t kShortestExtensionPattern = shortest_extension_pattern();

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
  for (const Substitution& s : kExtensionFixes) {
    if (out.find(s.pattern) == std::string::npos) continue;
    out = replace_all(out, s.pattern, s.replacement);
  }
  return out;
}

std::string replace_reserved(std::string_view name, CharacterSet charset,
                             bool use_replacement_char) {
  if (charset == CharacterSet::Full) {
    return substitute_set(name, kFullMembers, use_replacement_char);
  }
  return substitute_set(name, kMinimalMembers, use_replacement_char);
}

bool may_rewrite(std::string_view name, const RunSettings& settings) {
  if (settings.charset == CharacterSet::Full ? holds_any_byte(name, kFullBytes)
                                             : holds_any_byte(name, kMinimalBytes)) {
    return true;
  }
  // Only a "." with room for a whole pattern after it: "IMG_1.jpg" has none.
  if (!settings.extensions || name.size() < kShortestExtensionPattern) return false;
  const std::string_view starts = name.substr(0, name.size() - kShortestExtensionPattern + 1);
  for (std::size_t i = starts.find('.'); i != std::string_view::npos; i = starts.find('.', i + 1)) {
    if (extension_pattern_at(name, i)) return true;
  }
  return false;
}

std::string rewrite_name(std::string_view name, const RunSettings& settings) {
  if (!may_rewrite(name, settings)) return std::string(name);
  std::string fixed = settings.extensions ? fix_extensions(name) : std::string(name);
  return replace_reserved(fixed, settings.charset, settings.use_replacement_char);
}

}  // namespace glyphmender
