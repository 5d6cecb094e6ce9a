// The quick test in front of the name rules: most names need nothing, and
// this tells so sixteen bytes at a time, from the rule tables themselves.

#include "rewrite/name_filter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/bytes16.h"
#include "base/utf8.h"
#include "rewrite/picture_suffix.h"
#include "rewrite/rule_tables.h"
#include "rewrite/windows_names.h"

namespace glyphmender {

namespace {

using rules::kExtensionFixes;
using rules::kPatternStart;
using rules::kShortestExtensionPattern;

// Whether one of the extension patterns starts at `i`.
bool extension_pattern_at(std::string_view name, std::size_t i) {
  const std::string_view rest = name.substr(i);
  for (const rules::Substitution& s : kExtensionFixes) {
    if (rest.starts_with(s.pattern)) return true;
  }
  return false;
}

// One compare of each byte with a member, or with two members that differ
// in one bit: (byte | free) == value holds for exactly those.
struct MemberTest {
  std::uint8_t free = 0;
  std::uint8_t value = 0;
};
template <std::size_t Size>
struct MemberTests {
  std::array<MemberTest, Size> tests{};
  std::size_t count = 0;
};

// The first `size` members of `list` as such tests, paired where they can
// be: "<>:\"/\\|?*" takes five.
template <std::size_t Size>
constexpr MemberTests<Size> member_tests(const char* list) {
  MemberTests<Size> out;
  std::array<bool, Size> taken{};
  for (std::size_t i = 0; i < Size; ++i) {
    if (taken[i]) continue;
    const auto a = static_cast<std::uint8_t>(list[i]);
    MemberTest test{0, a};
    for (std::size_t j = i + 1; j < Size; ++j) {
      const auto b = static_cast<std::uint8_t>(list[j]);
      const auto bit = static_cast<std::uint8_t>(a ^ b);
      if (taken[j] || (bit & (bit - 1)) != 0) continue;
      test = {bit, static_cast<std::uint8_t>(a | b)};
      taken[j] = true;
      break;
    }
    out.tests[out.count++] = test;
  }
  return out;
}

// 0xFF in each byte of `bytes` that is one of the members the tests name,
// 0 elsewhere.
template <const auto& Tests, std::size_t... I>
Bytes16 members_in(Bytes16 bytes, std::index_sequence<I...>) {
  return (... | reinterpret_cast<Bytes16>((bytes | Tests.tests[I].free) == Tests.tests[I].value));
}

// 0xFF in each byte that is U+0001 to U+001F; the zero padding is none.
Bytes16 controls_in(Bytes16 bytes) {
  return reinterpret_cast<Bytes16>(static_cast<Bytes16>(bytes - 1) < 0x1F);
}

// The members tested one by one: the printable ones, ahead of the control
// characters in the Windows set.
constexpr std::size_t printable_members(const char* list, std::size_t size) {
  std::size_t n = 0;
  while (n < size && static_cast<unsigned char>(list[n]) >= 0x20) ++n;
  return n;
}

template <const char* List, std::size_t Size>
constexpr auto kMemberTests = member_tests<printable_members(List, Size)>(List);

template <const char* List, std::size_t Size>
Bytes16 hits_in(Bytes16 bytes) {
  constexpr std::size_t kPrintable = printable_members(List, Size);
  constexpr const auto& tests = kMemberTests<List, Size>;
  Bytes16 hits = members_in<tests>(bytes, std::make_index_sequence<tests.count>());
  // The rest, if any, are exactly U+0001 to U+001F (checked below).
  if constexpr (kPrintable < Size) hits |= controls_in(bytes);
  return hits;
}
static_assert(printable_members(rules::kWindowsMembers, sizeof rules::kWindowsMembers - 1) ==
              sizeof rules::kFullMembers - 1);
constexpr bool controls_follow(const char* list, std::size_t from, std::size_t size) {
  for (std::size_t i = from; i < size; ++i) {
    if (static_cast<unsigned char>(list[i]) != i - from + 1) return false;
  }
  return size - from == 0 || size - from == 31;
}
static_assert(controls_follow(rules::kWindowsMembers, sizeof rules::kFullMembers - 1,
                              sizeof rules::kWindowsMembers - 1));
static_assert(printable_members(rules::kFullMembers, sizeof rules::kFullMembers - 1) ==
                  sizeof rules::kFullMembers - 1 &&
              printable_members(rules::kMinimalMembers, sizeof rules::kMinimalMembers - 1) ==
                  sizeof rules::kMinimalMembers - 1);

// What the member and pattern test says of a name: no member or pattern,
// a member or pattern, or a pattern start that only the full filter looks
// at (when that is asked for).
enum class Verdict { No, Yes, Ask };

// A query that follows a picture extension starts with a mark: "?", which
// every set replaces, so the member test sees it, or a look-alike, whose
// first byte the test looks for when every mangled suffix is fixed.
constexpr std::uint8_t kQueryMarkByte = 0xEF;
constexpr bool query_marks_are_seen() {
  for (const rules::TailForm& form : rules::kTailForms) {
    if (form.rest != rules::TailRest::Query) continue;
    const auto first = static_cast<unsigned char>(form.start[0]);
    if (first == kQueryMarkByte) continue;
    if (form.start.size() != 1) return false;
    for (const char* set : {rules::kMinimalMembers, rules::kFullMembers, rules::kWindowsMembers}) {
      bool member = false;
      for (const char* c = set; *c != '\0'; ++c) member = member || *c == form.start[0];
      if (!member) return false;
    }
  }
  return true;
}
static_assert(query_marks_are_seen());

// Sixteen bytes, of which the first `n` (at most sixteen) are 0xFF and the
// rest zero: kBytesBefore + 16 - n.
alignas(32) constexpr std::uint8_t kBytesBefore[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The member and pattern test of a name shorter than sixteen bytes, given
// them: its first eight in the first word, every one of them in the two.
// `seen` has bit i set for each byte i the test looks at: those past them
// may hold anything. Patterns are looked for where bit i of `starts` is
// set, among the first eight bytes: where a whole one fits.
template <const char* List, std::size_t Size, bool Extensions, bool Look, bool QueryMarks>
[[gnu::always_inline]] inline Verdict short_members_or_patterns(std::string_view name,
                                                                Bytes16 bytes, unsigned seen,
                                                                unsigned starts) {
  if ((byte_bits(hits_in<List, Size>(bytes)) & seen) != 0) return Verdict::Yes;
  if constexpr (QueryMarks && !Look) {
    if ((byte_bits(bytes == kQueryMarkByte) & seen) != 0) return Verdict::Ask;
  }
  if constexpr (!Extensions) return Verdict::No;
  const unsigned at = byte_bits(bytes == static_cast<std::uint8_t>(kPatternStart)) & starts;
  if constexpr (!Look) {
    return at != 0 ? Verdict::Ask : Verdict::No;
  } else {
    for (unsigned bits = at; bits != 0; bits &= bits - 1) {
      if (extension_pattern_at(name, static_cast<std::size_t>(__builtin_ctz(bits)))) {
        return Verdict::Yes;
      }
    }
    return Verdict::No;
  }
}

// The pattern starts of a name of `n` bytes, fewer than sixteen: where a
// whole pattern fits (since none is shorter than eight bytes, within the
// first eight).
constexpr unsigned short_pattern_starts(std::size_t n) {
  return n >= kShortestExtensionPattern ? (1u << (n - kShortestExtensionPattern + 1)) - 1 : 0;
}
// They are the bits of a name's bytes shifted down by one short of the
// shortest pattern, as the test in place takes them.
constexpr bool starts_follow_bytes() {
  for (std::size_t n = 0; n < 16; ++n) {
    if (short_pattern_starts(n) != ((1u << n) - 1) >> (kShortestExtensionPattern - 1)) return false;
  }
  return kShortestExtensionPattern >= 8;
}
static_assert(starts_follow_bytes());

// The member and pattern test for one set, sixteen bytes at a time; made
// inline in each whole filter, which then has its own registers for the
// set's bytes. With `Look`, it looks at a pattern start itself, with calls;
// without, it says Ask, and the filter makes no call but in its last step.
template <const char* List, std::size_t Size, bool Extensions, bool Look, bool QueryMarks>
[[gnu::always_inline]] inline Verdict members_or_patterns(std::string_view name) {
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  // Patterns can start only where a whole one fits: "IMG_1.jpg" has no room.
  const std::size_t starts = n >= kShortestExtensionPattern ? n - kShortestExtensionPattern + 1 : 0;
  // Pattern starts found at positions before `starts`, bit i for byte i of
  // the chunk of sixteen bytes that begins at `from`.
  std::size_t offset = 0;
  const auto pattern_starts = [&](Bytes16 bytes, std::size_t from) -> unsigned {
    const std::size_t room = starts > from ? std::min<std::size_t>(starts - from, 16) : 0;
    return byte_bits((bytes == static_cast<std::uint8_t>(kPatternStart)) &
                     load16(kBytesBefore + 16 - room));
  };
  Bytes16 bytes;
  if (n >= 16) {
    for (;; offset += 16) {
      if (offset + 16 > n) offset = n - 16;  // the last, partly overlapping chunk
      std::memcpy(&bytes, p + offset, 16);
      if (byte_bits(hits_in<List, Size>(bytes)) != 0) return Verdict::Yes;
      if constexpr (QueryMarks && !Look) {
        if (byte_bits(bytes == kQueryMarkByte) != 0) return Verdict::Ask;
      }
      if constexpr (Extensions) {
        const unsigned at = pattern_starts(bytes, offset);
        if constexpr (!Look) {
          if (at != 0) return Verdict::Ask;
        } else {
          for (unsigned bits = at; bits != 0; bits &= bits - 1) {
            if (extension_pattern_at(name,
                                     offset + static_cast<std::size_t>(__builtin_ctz(bits)))) {
              return Verdict::Yes;
            }
          }
        }
      }
      if (offset + 16 == n) return Verdict::No;
    }
  }
  // Shorter names: two overlapping words, or zero padding (which matches no
  // member, mark or pattern start); the second word's bytes then sit at
  // n - 8 and on.
  const Words2 words =
      n >= 8 ? Words2{load8(p), load8(p + n - 8)} : Words2{load_fewer_than_8(p, n), 0};
  return short_members_or_patterns<List, Size, Extensions, Look, QueryMarks>(
      name, reinterpret_cast<Bytes16>(words), 0xFFFF, short_pattern_starts(n));
}
// Each set's members, as the tests above take them.
template <CharacterSet Set>
struct SetMembers;
template <>
struct SetMembers<CharacterSet::Full> {
  static constexpr const char* kList = rules::kFullMembers;
  static constexpr std::size_t kSize = sizeof rules::kFullMembers - 1;
};
template <>
struct SetMembers<CharacterSet::Minimal> {
  static constexpr const char* kList = rules::kMinimalMembers;
  static constexpr std::size_t kSize = sizeof rules::kMinimalMembers - 1;
};
template <>
struct SetMembers<CharacterSet::Windows> {
  static constexpr const char* kList = rules::kWindowsMembers;
  static constexpr std::size_t kSize = sizeof rules::kWindowsMembers - 1;
};

template <CharacterSet Set, bool Patterns, bool Look, bool QueryMarks>
[[gnu::always_inline]] inline Verdict members_or_patterns_of_set(std::string_view name) {
  using Members = SetMembers<Set>;
  return members_or_patterns<Members::kList, Members::kSize, Patterns, Look, QueryMarks>(name);
}

template <CharacterSet Set, bool Extensions, bool AllExtensions, bool Long = false>
bool may_rewrite_quickly(std::string_view name);
template <CharacterSet Set, bool Extensions, bool AllExtensions>
[[gnu::noinline]] bool may_rewrite_long(std::string_view name) {
  return may_rewrite_quickly<Set, Extensions, AllExtensions, true>(name);
}

// For the Windows set with every mangled suffix, what a name's last byte
// tells: a trailing dot or space to mend (kTrailingMend), else what it
// tells the tail filter (picture_suffix.h).
constexpr std::uint8_t kTrailingMend = 0xFE;
constexpr auto kWindowsLastByte = [] {
  static_assert(rules::kSizeWords.size() < kTrailingMend &&
                kTrailingMend != picture_suffix::kDigit &&
                kTrailingMend != picture_suffix::kCounter);
  std::array<std::uint8_t, 256> last = picture_suffix::kSizeEndingIn;
  for (const char mended : {'.', ' '}) {
    std::uint8_t& slot = last[static_cast<unsigned char>(mended)];
    if (slot != picture_suffix::kNoSize) throw "a size ends in a dot or space";
    slot = kTrailingMend;
  }
  return last;
}();

// A name of the Windows set that may be a device name and ends in a digit.
[[gnu::noinline]] bool device_or_dimensions(std::string_view name) {
  return may_name_a_device(name) || picture_suffix::digits_end_in_dimensions(name);
}
// A name of the Windows set that ends in ")", which may be a device name.
// Each of the last steps is a call of its own that the quick test ends in,
// so that the test keeps nothing of its own across a call.
[[gnu::noinline]] bool counter_or_device(std::string_view name, bool device) {
  return picture_suffix::counted_tail(name) || (device && may_name_a_device(name));
}

// may_rewrite for one whole set of rules, in full: every step looked at.
template <CharacterSet Set, bool Extensions, bool AllExtensions>
[[gnu::noinline]] bool may_rewrite_in_full(std::string_view name) {
  constexpr bool kPatterns = Extensions || AllExtensions;
  if (members_or_patterns_of_set<Set, kPatterns, true, false>(name) == Verdict::Yes) return true;
  if constexpr (AllExtensions) {
    if (may_need_tail_fix(name)) return true;
    for (const rules::TailForm& form : rules::kTailForms) {
      if (form.rest == rules::TailRest::Query && name.find(form.start) != std::string_view::npos) {
        return true;
      }
    }
  }
  if constexpr (Set == CharacterSet::Windows) return may_need_windows_mend(name);
  return false;
}

// A size word's tail before a last picture extension ("a.png:large.png")
// holds a dot far enough from the name's end for a pattern to start at it,
// which sends the name to may_rewrite_in_full: the look at the end below
// need not find it.
constexpr std::size_t shortest_inner_size_tail() {
  std::size_t extension = ~std::size_t{0};
  for (const std::string_view ext : rules::kPictureExtensions) {
    extension = std::min(extension, ext.size() + 1);
  }
  std::size_t separator = ~std::size_t{0};
  for (const rules::TailForm& form : rules::kTailForms) {
    if (form.rest == rules::TailRest::Size) separator = std::min(separator, form.start.size());
  }
  std::size_t size = ~std::size_t{0};
  for (const std::string_view word : rules::kSizeWords) size = std::min(size, word.size());
  return extension + separator + size + extension;
}
static_assert(kPatternStart == '.' && shortest_inner_size_tail() >= kShortestExtensionPattern);

template <CharacterSet Set, bool Extensions, bool AllExtensions>
[[gnu::always_inline]] inline bool may_rewrite_at_ends(Verdict members, std::string_view name);

// The filter most names are done by: the member and pattern test, then the
// look at the name's ends, each call the last step it takes. A name of
// sixteen bytes or more is tested by a copy of its own, as its loop needs
// registers that a shorter name's test would save and restore for nothing.
template <CharacterSet Set, bool Extensions, bool AllExtensions, bool Long>
bool may_rewrite_quickly(std::string_view name) {
  if constexpr (!Long) {
    if (name.size() >= 16) return may_rewrite_long<Set, Extensions, AllExtensions>(name);
  }
  constexpr bool kPatterns = Extensions || AllExtensions;
  return may_rewrite_at_ends<Set, Extensions, AllExtensions>(
      members_or_patterns_of_set<Set, kPatterns, false, AllExtensions>(name), name);
}

// What the member and pattern test left to say: its Ask taken to the full
// filter, and after its No the look at the name's ends.
template <CharacterSet Set, bool Extensions, bool AllExtensions>
[[gnu::always_inline]] inline bool may_rewrite_at_ends(Verdict members, std::string_view name) {
  switch (members) {
    case Verdict::Yes:
      return true;
    case Verdict::Ask:
      return may_rewrite_in_full<Set, Extensions, AllExtensions>(name);
    case Verdict::No:
      break;
  }
  using namespace picture_suffix;
  if constexpr (Set == CharacterSet::Windows && AllExtensions) {
    // Both ends at once: one look-up of the last byte says which of the
    // last steps it can need.
    if (name.empty()) return false;
    const std::uint8_t last = kWindowsLastByte[static_cast<unsigned char>(name.back())];
    const bool device = may_start_a_device_name(name);
    if (last == kTrailingMend) return true;
    if (last == kDigit) return device ? device_or_dimensions(name) : digits_end_in_dimensions(name);
    if (last == kCounter) return counter_or_device(name, device);
    if (last != kNoSize && ends_in_size_word(name, last)) return true;
    return device && may_name_a_device(name);
  } else if constexpr (Set == CharacterSet::Windows) {
    return may_need_windows_mend(name);
  } else if constexpr (AllExtensions) {
    return may_need_tail_fix_at_end(name);
  } else {
    return false;
  }
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// A name that ends at its first NUL, of sixteen bytes or more, read where
// it lies: its NUL looked for sixteen bytes at a time, the bytes before it
// kept for the ASCII test.
template <CharacterSet Set, bool Extensions, bool AllExtensions>
[[gnu::noinline]] InPlaceVerdict test_long_in_place(const char* name) {
  Bytes16 seen = load16(name);
  std::size_t n = 16;
  for (;; n += 16) {
    const Bytes16 chunk = load16(name + n);
    if (const unsigned nul = byte_bits(chunk == 0); nul != 0) {
      const auto before = static_cast<std::size_t>(__builtin_ctz(nul));
      seen |= chunk & load16(kBytesBefore + 16 - before);
      n += before;
      break;
    }
    seen |= chunk;
  }
  return {n, may_rewrite_long<Set, Extensions, AllExtensions>({name, n}),
          static_cast<std::uint16_t>(byte_bits(seen))};
}
#endif

// The last steps of the test in place below, when they need a call.
template <CharacterSet Set, bool Extensions, bool AllExtensions>
[[gnu::noinline]] InPlaceVerdict test_in_place_to_the_end(std::string_view name, Verdict members,
                                                          std::uint16_t outside_ascii) {
  return {name.size(), may_rewrite_at_ends<Set, Extensions, AllExtensions>(members, name),
          outside_ascii};
}

// The same filter for a name that ends at its first NUL, read where it
// lies: a name of fewer than sixteen bytes is found, tested and told ASCII
// or not from one load of sixteen bytes, the bytes past its NUL left out.
template <CharacterSet Set, bool Extensions, bool AllExtensions>
InPlaceVerdict test_in_place(const char* name) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const Bytes16 bytes = load16(name);
  const unsigned nul = byte_bits(bytes == 0);
  if (nul == 0) return test_long_in_place<Set, Extensions, AllExtensions>(name);
  const auto n = static_cast<std::size_t>(__builtin_ctz(nul));
  // The name's bytes; those past its NUL are left out by their bits.
  const unsigned seen = (1u << n) - 1;
  constexpr bool kPatterns = Extensions || AllExtensions;
  using Members = SetMembers<Set>;
  const std::string_view text(name, n);
  const Verdict members =
      short_members_or_patterns<Members::kList, Members::kSize, kPatterns, false, AllExtensions>(
          text, bytes, seen, seen >> (kShortestExtensionPattern - 1));
  const auto outside_ascii = static_cast<std::uint16_t>(byte_bits(bytes) & seen);
  // What is left is a call that ends the test: the test keeps nothing of
  // its own across a call.
  constexpr bool kEnds = Set == CharacterSet::Windows || AllExtensions;
  if (members == Verdict::Yes || (members == Verdict::No && !kEnds)) {
    return {n, members == Verdict::Yes, outside_ascii};
  }
  return test_in_place_to_the_end<Set, Extensions, AllExtensions>(text, members, outside_ascii);
#else
  const std::string_view text(name);
  return {text.size(), may_rewrite_quickly<Set, Extensions, AllExtensions>(text),
          static_cast<std::uint16_t>(is_ascii(text) ? 0 : 1)};
#endif
}

template <CharacterSet Set>
NameFilter filter_of_set(const NameRules& rules) {
  if (rules.all_extensions) return may_rewrite_quickly<Set, false, true>;
  return rules.extensions ? may_rewrite_quickly<Set, true, false>
                          : may_rewrite_quickly<Set, false, false>;
}

template <CharacterSet Set>
InPlaceFilter in_place_filter_of_set(const NameRules& rules) {
  if (rules.all_extensions) return test_in_place<Set, false, true>;
  return rules.extensions ? test_in_place<Set, true, false> : test_in_place<Set, false, false>;
}

}  // namespace

NameFilter name_filter(const NameRules& rules) {
  switch (rules.charset) {
    case CharacterSet::Full:
      return filter_of_set<CharacterSet::Full>(rules);
    case CharacterSet::Minimal:
      return filter_of_set<CharacterSet::Minimal>(rules);
    case CharacterSet::Windows:
      return filter_of_set<CharacterSet::Windows>(rules);
  }
  return [](std::string_view) { return true; };
}

InPlaceFilter in_place_filter(const NameRules& rules) {
  switch (rules.charset) {
    case CharacterSet::Full:
      return in_place_filter_of_set<CharacterSet::Full>(rules);
    case CharacterSet::Minimal:
      return in_place_filter_of_set<CharacterSet::Minimal>(rules);
    case CharacterSet::Windows:
      return in_place_filter_of_set<CharacterSet::Windows>(rules);
  }
  return [](const char* name) { return InPlaceVerdict{std::strlen(name), true, 1}; };
}

bool may_rewrite(std::string_view name, const NameRules& rules) { return name_filter(rules)(name); }

}  // namespace glyphmender
