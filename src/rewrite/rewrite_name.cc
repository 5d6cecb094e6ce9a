// The name rules: Twitter extension fixes first, then the reserved-character
// substitutions of the chosen set, all through one substitution primitive.

#include "rewrite/rewrite_name.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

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

// The fast test below reads sixteen bytes at once.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words2 = std::uint64_t __attribute__((vector_size(16)));

// 0xFF in each byte of `bytes` that is one of the members, 0 elsewhere.
template <const char* Members, std::size_t... I>
Bytes16 members_in(Bytes16 bytes, std::index_sequence<I...>) {
  return (... | reinterpret_cast<Bytes16>(bytes == static_cast<std::uint8_t>(Members[I])));
}
template <const char* Members, std::size_t N>
Bytes16 members_in(Bytes16 bytes) {
  return members_in<Members>(bytes, std::make_index_sequence<N - 1>());
}

// Every extension pattern starts with the same byte, so one comparison finds
// where a pattern may start.
constexpr char kPatternStart = kExtensionFixes[0].pattern[0];
constexpr bool all_start_alike() {
  for (const Substitution& s : kExtensionFixes) {
    if (s.pattern[0] != kPatternStart) return false;
  }
  return true;
}
static_assert(all_start_alike());

// One bit per byte position (bit 8j + 7 for byte j) of a byte mask.
std::uint64_t high_bits(std::uint64_t mask) { return mask & 0x8080808080808080u; }

// The byte positions [0, count) of a word, as high bits.
std::uint64_t first_bytes(std::size_t count) {
  return count >= 8 ? ~0ull : (1ull << (8 * count)) - 1;
}

std::uint64_t load8(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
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

namespace {

// may_rewrite for one set of members, sixteen bytes at a time.
template <const char* Members, std::size_t N>
bool may_rewrite_with(std::string_view name, bool extensions) {
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  // Patterns can start only where a whole one fits: "IMG_1.jpg" has no room.
  const std::size_t starts = n >= kShortestExtensionPattern ? n - kShortestExtensionPattern + 1 : 0;
  // Pattern starts found at positions before `starts`, one high bit each,
  // for the chunk of sixteen bytes that begins at `offset`.
  std::size_t offset = 0;
  const auto pattern_starts = [&](Bytes16 bytes, std::size_t from) -> Words2 {
    const Words2 found =
        reinterpret_cast<Words2>(bytes == static_cast<std::uint8_t>(kPatternStart));
    const std::size_t room = starts > from ? starts - from : 0;
    return Words2{high_bits(found[0]) & first_bytes(room),
                  high_bits(found[1]) & first_bytes(room > 8 ? room - 8 : 0)};
  };
  Bytes16 bytes;
  if (n >= 16) {
    for (;; offset += 16) {
      if (offset + 16 > n) offset = n - 16;  // the last, partly overlapping chunk
      std::memcpy(&bytes, p + offset, 16);
      const Words2 hit = reinterpret_cast<Words2>(members_in<Members, N>(bytes));
      if ((hit[0] | hit[1]) != 0) return true;
      if (extensions) {
        const Words2 at = pattern_starts(bytes, offset);
        for (std::size_t lane = 0; lane < 2; ++lane) {
          for (std::uint64_t bits = at[lane]; bits != 0; bits &= bits - 1) {
            const std::size_t i =
                offset + 8 * lane + static_cast<std::size_t>(__builtin_ctzll(bits)) / 8;
            if (extension_pattern_at(name, i)) return true;
          }
        }
      }
      if (offset + 16 == n) return false;
    }
  }
  // Shorter names: two overlapping words, or zero padding (which matches no
  // member); the second word's bytes then sit at n - 8 and on.
  Words2 words{};
  if (n >= 8) {
    words = Words2{load8(p), load8(p + n - 8)};
  } else {
    std::memcpy(&words, p, n);
  }
  bytes = reinterpret_cast<Bytes16>(words);
  const Words2 hit = reinterpret_cast<Words2>(members_in<Members, N>(bytes));
  if ((hit[0] | hit[1]) != 0) return true;
  if (!extensions) return false;
  // Every possible start lies in the first word: starts <= n - 7 < 9.
  for (std::uint64_t bits = pattern_starts(bytes, 0)[0]; bits != 0; bits &= bits - 1) {
    if (extension_pattern_at(name, static_cast<std::size_t>(__builtin_ctzll(bits)) / 8))
      return true;
  }
  return false;
}

}  // namespace

bool may_rewrite(std::string_view name, const RunSettings& settings) {
  if (settings.charset == CharacterSet::Full) {
    return may_rewrite_with<kFullMembers, sizeof kFullMembers>(name, settings.extensions);
  }
  return may_rewrite_with<kMinimalMembers, sizeof kMinimalMembers>(name, settings.extensions);
}

std::string rewrite_name(std::string_view name, const RunSettings& settings) {
  if (!may_rewrite(name, settings)) return std::string(name);
  std::string fixed = settings.extensions ? fix_extensions(name) : std::string(name);
  return replace_reserved(fixed, settings.charset, settings.use_replacement_char);
}

}  // namespace glyphmender
