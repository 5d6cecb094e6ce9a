#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "rewrite/bytes16.h"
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
// read as a word in the machine's byte order, and the mask of those bytes;
// the row before the first is none.
struct SizeWordTail {
  std::uint64_t bytes = 0;
  std::uint64_t mask = 0;
  std::size_t length = 0;
};
inline constexpr auto kSizeWordTails = [] {
  std::array<SizeWordTail, rules::kSizeWords.size() + 1> tails{};
  for (std::size_t i = 0; i < rules::kSizeWords.size(); ++i) {
    const std::string_view word = rules::kSizeWords[i];
    if (word.size() > 8) throw "a size word longer than a word";
    SizeWordTail& tail = tails[i + 1];
    tail.length = word.size();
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

// The same, for a name that ends in a digit: most are told by the byte
// before their last digits, which must be the "x".
inline bool digits_end_in_dimensions(std::string_view name) {
  std::size_t i = name.size();
  const std::size_t stop = i > 6 ? i - 6 : 0;  // no side has more than five digits
  while (i > stop && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
  return i > 0 && name[i - 1] == 'x' && ends_in_dimensions(name);
}

// Whether the name ends in the size word kSizeEndingIn gave for its last
// byte (`ends`, a size word's), in any letter case: the size words are
// lower-case letters, which the bit 0x20 makes any letter of either case.
inline bool ends_in_size_word(std::string_view name, std::uint8_t ends) {
  const std::size_t n = name.size();
  const SizeWordTail& word = kSizeWordTails[ends];
  if (n < word.length) return false;
  // The last eight bytes (fewer, zero-padded in front, for a short name).
  std::uint64_t tail;
  if (n >= 8) {
    tail = load8(name.data() + n - 8);
  } else {
    // The name's bytes where the last eight would lie: 1 <= n < 8.
    tail = load_fewer_than_8(name.data(), n);
    const unsigned past = 8 * static_cast<unsigned>(8 - n);
    tail = std::endian::native == std::endian::little ? tail << past : tail >> past;
  }
  return ((tail | (word.mask & 0x2020202020202020u)) & word.mask) == word.bytes;
}

// What fix_all_extensions may change in a name that the last byte does not
// tell: a size tail before a last picture extension ("a.png:large.png"),
// or a mangled suffix before a browser's counter ("a.jpg_large (1)").
// Looked at only for a name whose last byte ends an extension, or is ")".
bool size_before_extension(std::string_view name);
bool counted_tail(std::string_view name);

// Whether the name may end in ".jpg", ".png", ".gif" (four bytes) or
// ".jpeg", ".webp" (five) before which a size stands, by its last bytes and
// the byte before them: most names ending in an extension are done by one
// look-up of that byte.
inline bool may_hold_size_before_extension(std::string_view name) {
  const std::size_t n = name.size();
  for (const std::size_t length : {std::size_t{4}, std::size_t{5}}) {
    if (n <= length || name[n - length] != '.') continue;
    const char before = name[n - length - 1];
    if (kSizeEndingIn[static_cast<unsigned char>(before)] != kNoSize) {
      return size_before_extension(name);
    }
  }
  return false;
}

}  // namespace picture_suffix

// False when fix_all_extensions can drop no suffix at the name's end: it
// ends in no size (a size word in any case, or WIDTHxHEIGHT), no picture
// extension a size stands before, and no counter after a mangled suffix.
// (A query holds a "?", which every set replaces, or a "﹖", which the
// filter sees by its first byte.) Inline, as the quick filter asks it of
// every name; most are done with a look at their last byte, and a name
// ending in "g" (".jpg", ".png") with one comparison of its last bytes with
// "orig" and a look-up of the byte before its extension.
inline bool may_need_tail_fix(std::string_view name) {
  using namespace picture_suffix;
  if (name.empty()) return false;
  const auto last = static_cast<unsigned char>(name.back());
  const std::uint8_t ends = kSizeEndingIn[last];
  if (ends == kDigit) return digits_end_in_dimensions(name);
  if (ends == kCounter) return counted_tail(name);
  if (ends != kNoSize && ends_in_size_word(name, ends)) return true;
  return kExtensionEndingIn[last] && may_hold_size_before_extension(name);
}

}  // namespace glyphmender
