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
// (no size ends in it), kDigit (only WIDTHxHEIGHT may), or the one size
// word that ends in it, by its index in kSizeWords plus one.
inline constexpr std::uint8_t kNoSize = 0;
inline constexpr std::uint8_t kDigit = 0xFF;
inline constexpr auto kSizeEndingIn = [] {
  static_assert(rules::kSizeWords.size() < kDigit);
  std::array<std::uint8_t, 256> ends{};
  for (char digit = '0'; digit <= '9'; ++digit) ends[static_cast<unsigned char>(digit)] = kDigit;
  for (std::size_t i = 0; i < rules::kSizeWords.size(); ++i) {
    std::uint8_t& end = ends[static_cast<unsigned char>(rules::kSizeWords[i].back())];
    if (end != kNoSize) throw "two sizes end in one byte";
    end = static_cast<std::uint8_t>(i + 1);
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
// byte (`ends`, neither kNoSize nor kDigit).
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
  return (tail & word.mask) == word.bytes;
}

}  // namespace picture_suffix

// What a look at a name's end tells of fix_all_extensions: it drops no
// suffix (the name ends in no size word or digit), it may (the name ends in
// a size word), or only a closer look at the digits can say.
enum class TailFix { None, Needed, Dimensions };
// Inline, as the quick filter asks it of every name; most are done with a
// look at their last byte, and a name ending in "g" (".jpg", ".png") with
// one comparison of its last bytes with "orig".
inline TailFix tail_fix_verdict(std::string_view name) {
  using namespace picture_suffix;
  if (name.empty()) return TailFix::None;
  const std::uint8_t ends = kSizeEndingIn[static_cast<unsigned char>(name.back())];
  if (ends == kNoSize) return TailFix::None;
  if (ends == kDigit) return TailFix::Dimensions;
  return ends_in_size_word(name, ends) ? TailFix::Needed : TailFix::None;
}

// False when fix_all_extensions can drop no suffix: the name ends in no size
// (a size word or WIDTHxHEIGHT).
inline bool may_need_tail_fix(std::string_view name) {
  switch (tail_fix_verdict(name)) {
    case TailFix::None:
      return false;
    case TailFix::Needed:
      return true;
    case TailFix::Dimensions:
      return picture_suffix::digits_end_in_dimensions(name);
  }
  return true;
}

}  // namespace glyphmender
