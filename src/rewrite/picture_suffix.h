#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes16.h"
#include "rewrite/rule_tables.h"

namespace glyphmender {

// Every mangled picture suffix (-E): the fixes of -e, then, again and again
// until nothing changes, a mangled tail dropped after a picture extension
// (rule_tables.h) and a doubled extension undone: "a.PNG%3Aorig" ->
// "a.PNG", "a?format=png&name=orig" -> "a.png", "a.jpg.jpg.jpg" -> "a.jpg".
std::string fix_all_extensions(std::string_view name);

namespace picture_suffix {

// What a name's last byte tells the tail filter, byte by byte: kNoSize
// (no size ends in it), kDigit (only WIDTHxHEIGHT may), kCounter (a
// browser's counter may, ")"), or the one size word that ends in it, in
// either letter case, by its index in kSizeWords plus one.
inline constexpr std::uint8_t kNoSize = 0;
inline constexpr std::uint8_t kDigit = 0xFF;
inline constexpr std::uint8_t kCounter = 0xFD;
inline constexpr auto kSizeEndingIn = [] {
  static_assert(rules::kSizeWords.size() < kCounter);
  std::array<std::uint8_t, 256> ends{};
  for (char digit = '0'; digit <= '9'; ++digit) ends[static_cast<unsigned char>(digit)] = kDigit;
  ends[static_cast<unsigned char>(')')] = kCounter;
  for (std::size_t i = 0; i < rules::kSizeWords.size(); ++i) {
    const char last = rules::kSizeWords[i].back();
    for (const char c : {last, static_cast<char>(last - 'a' + 'A')}) {
      std::uint8_t& end = ends[static_cast<unsigned char>(c)];
      if (end != kNoSize) throw "two sizes end in one byte";
      end = static_cast<std::uint8_t>(i + 1);
    }
  }
  return ends;
}();
// Whether a picture extension ends in the byte, in either letter case.
inline constexpr auto kExtensionEndingIn = [] {
  std::array<bool, 256> ends{};
  for (const std::string_view ext : rules::kPictureExtensions) {
    ends[static_cast<unsigned char>(ext.back())] = true;
    ends[static_cast<unsigned char>(ext.back() - 'a' + 'A')] = true;
  }
  return ends;
}();
// Each size word as the last eight bytes of a name that ends in it hold it,
// read as a word in the machine's byte order, the mask of those bytes, and
// its letter before the last; the row before the first is none.
struct SizeWordTail {
  std::uint64_t bytes = 0;
  std::uint64_t mask = 0;
  std::size_t length = 0;
  unsigned char before_last = 0;
};
inline constexpr auto kSizeWordTails = [] {
  std::array<SizeWordTail, rules::kSizeWords.size() + 1> tails{};
  for (std::size_t i = 0; i < rules::kSizeWords.size(); ++i) {
    const std::string_view word = rules::kSizeWords[i];
    if (word.size() > 8) throw "a size word longer than a word";
    if (word.size() < 2) throw "a size word of one letter";
    SizeWordTail& tail = tails[i + 1];
    tail.length = word.size();
    tail.before_last = static_cast<unsigned char>(word[word.size() - 2]);
    for (std::size_t at = 0; at < word.size(); ++at) {
      const std::size_t byte = 8 - word.size() + at;  // its place among the last eight
      const unsigned shift =
          8 * static_cast<unsigned>(std::endian::native == std::endian::little ? byte : 7 - byte);
      tail.bytes |= std::uint64_t{static_cast<unsigned char>(word[at])} << shift;
      tail.mask |= std::uint64_t{0xFF} << shift;
    }
  }
  return tails;
}();

// Whether the name ends in WIDTHxHEIGHT, digits each.
bool ends_in_dimensions(std::string_view name);

// The last eight bytes of a name (fewer, zero-padded in front, for a
// short one), as a word in the machine's byte order.
inline std::uint64_t last_eight(std::string_view name) {
  const std::size_t n = name.size();
  if (n >= 8) return load8(name.data() + n - 8);
  if (n == 0) return 0;
  // The name's bytes where the last eight would lie: 1 <= n < 8.
  const std::uint64_t tail = load_fewer_than_8(name.data(), n);
  const unsigned past = 8 * static_cast<unsigned>(8 - n);
  return std::endian::native == std::endian::little ? tail << past : tail >> past;
}

// The same, for a name that ends in a digit: its "x" stands among its last
// six bytes (no side has more than five digits), which one look at them
// says for most ("IMG_1234" has none).
inline bool digits_end_in_dimensions(std::string_view name) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kLastSix =
      std::endian::native == std::endian::little ? 0x8080808080800000u : 0x0000808080808080u;
  const std::uint64_t not_x = last_eight(name) ^ (kOnes * 'x');
  // A byte that is "x" (with at most a false one above it) has its high bit.
  const bool x_near_end = ((not_x - kOnes) & ~not_x & kLastSix) != 0;
  return x_near_end && ends_in_dimensions(name);
}

// Whether the name ends in the size word kSizeEndingIn gave for its last
// byte (`ends`, a size word's), in any letter case: the size words are
// lower-case letters, which the bit 0x20 makes any letter of either case.
// Most names that end in a size word's last letter do not end in the word
// by the letter before it (".jpg" against "orig").
inline bool ends_in_size_word(std::string_view name, std::uint8_t ends) {
  const SizeWordTail& word = kSizeWordTails[ends];
  const std::size_t n = name.size();
  if (n < word.length || (static_cast<unsigned char>(name[n - 2]) | 0x20) != word.before_last) {
    return false;
  }
  return ((last_eight(name) | (word.mask & 0x2020202020202020u)) & word.mask) == word.bytes;
}

// What fix_all_extensions may change in a name that the last byte does not
// tell: a size word's tail before a last picture extension
// ("a.png:large.png"), or a mangled suffix before a browser's counter
// ("a.jpg_large (1)").
// Looked at only for a name whose last byte ends an extension, or is ")".
bool size_before_extension(std::string_view name);
bool counted_tail(std::string_view name);
// fix_all_extensions but for the counters at the name's end, which it
// leaves where they are.
std::string fix_before_counters(std::string_view name);

// Whether the name may end in ".jpg", ".png", ".gif" (four bytes) or
// ".jpeg", ".webp" (five) before which a size word stands, by what stands
// before its last dot: most names ending in an extension are done by one
// look-up of the byte before it.
inline bool may_hold_size_before_extension(std::string_view name) {
  const std::size_t n = name.size();
  if (n < 6) return false;
  // The dot of ".jpg", ".png", ".gif", else of ".jpeg", ".webp".
  const std::size_t length = name[n - 4] == '.' ? 4 : name[n - 5] == '.' ? 5 : 0;
  if (length == 0) return false;
  const std::string_view inner = name.substr(0, n - length);
  const std::uint8_t ends = kSizeEndingIn[static_cast<unsigned char>(inner.back())];
  if (ends == kNoSize || ends == kCounter || ends == kDigit) return false;
  return ends_in_size_word(inner, ends) && size_before_extension(name);
}

}  // namespace picture_suffix

// What the quick test asks of a name's end once the member and pattern
// test has found no dot a pattern could start at: whether it ends in a
// size (a size word in any case, or WIDTHxHEIGHT), or in a counter after a
// mangled suffix. A size word's tail before a last picture extension needs
// a dot thirteen bytes or more from the end, which that test has sent to
// may_need_tail_fix. Most names are done with a look at their last byte,
// and a name ending in "g" (".jpg", ".png") with a look at the byte before
// it, which "orig" would make "i".
inline bool may_need_tail_fix_at_end(std::string_view name) {
  using namespace picture_suffix;
  if (name.empty()) return false;
  const std::uint8_t ends = kSizeEndingIn[static_cast<unsigned char>(name.back())];
  if (ends == kNoSize) return false;
  if (ends == kDigit) return digits_end_in_dimensions(name);
  if (ends == kCounter) return counted_tail(name);
  return ends_in_size_word(name, ends);
}

// False when fix_all_extensions can drop no suffix at the name's end: it
// ends in no size, no picture extension a size word stands before, and no
// counter after a mangled suffix. (A query holds a "?", which every set
// replaces, or a "﹖", whose first byte the quick test looks for.)
inline bool may_need_tail_fix(std::string_view name) {
  return may_need_tail_fix_at_end(name) ||
         (picture_suffix::kExtensionEndingIn[static_cast<unsigned char>(name.back())] &&
          picture_suffix::may_hold_size_before_extension(name));
}

}  // namespace glyphmender
