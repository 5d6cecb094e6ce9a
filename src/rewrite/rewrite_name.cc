// The name rules: Twitter extension fixes first, then the reserved-character
// substitutions of the chosen set, all through one substitution primitive.

#include "rewrite/rewrite_name.h"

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

// Each reserved character with its look-alike, in the order of the full set.
constexpr std::array<Substitution, 9> kFullSet = {{
    {"<", "\uFE64"},   // SMALL LESS-THAN SIGN
    {">", "\uFE65"},   // SMALL GREATER-THAN SIGN
    {":", "\u02D0"},   // MODIFIER LETTER TRIANGULAR COLON
    {"\"", "\u201C"},  // LEFT DOUBLE QUOTATION MARK
    {"/", "\u2044"},   // FRACTION SLASH
    {"\\", "\u2216"},  // SET MINUS
    {"|", "\u2F01"},   // KANGXI RADICAL LINE
    {"?", "\uFE56"},   // SMALL QUESTION MARK
    {"*", "\uFE61"},   // SMALL ASTERISK
}};

constexpr std::array<Substitution, 4> kMinimalSet = {{
    {":", "\u02D0"},
    {"?", "\uFE56"},
    {"|", "\u2F01"},
    {"/", "\u2044"},
}};

constexpr std::string_view kReplacementChar = "\uFFFD";

template <std::size_t N>
std::string substitute_set(std::string_view name, const std::array<Substitution, N>& set,
                           bool use_replacement_char) {
  std::string out(name);
  for (const Substitution& s : set) {
    if (out.find(s.pattern) == std::string::npos) continue;
    out = replace_all(out, s.pattern, use_replacement_char ? kReplacementChar : s.replacement);
  }
  return out;
}

// Whether an extension pattern starts at `i` (a "."): each begins with
// ".jpg" and one of ":_." or with ".jpeg.".
bool extension_pattern_at(std::string_view name, std::size_t i) {
  const std::string_view rest = name.substr(i);
  if (rest.size() >= 5 && rest.starts_with(".jpg")) {
    const char next = rest[4];
    return next == ':' || next == '_' || next == '.';
  }
  return rest.starts_with(".jpeg.");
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

constexpr ByteSet<9> kFullBytes("<>:\"/\\|?*");
constexpr ByteSet<4> kMinimalBytes(":?|/");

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

// The shortest extension pattern, ".jpg.jpg", is eight bytes long.
constexpr std::size_t kShortestExtensionPattern = 8;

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
    return substitute_set(name, kFullSet, use_replacement_char);
  }
  return substitute_set(name, kMinimalSet, use_replacement_char);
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
