#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "rewrite/rule_tables.h"

namespace glyphmender {

// Every mangled picture suffix (-E): the fixes of -e, then, again and again
// until nothing changes, a mangled tail dropped after a picture extension
// (rule_tables.h) and a doubled extension undone: "a.PNG%3Aorig" ->
// "a.PNG", "a?format=png&name=orig" -> "a.png", "a.jpg.jpg.jpg" -> "a.jpg".
std::string fix_all_extensions(std::string_view name);

namespace picture_suffix {

// Each size word as its bytes packed into a word, the first lowest, and for
// each last byte the size words that end in it (one bit each).
constexpr std::uint64_t packed(std::string_view word) {
  std::uint64_t bits = 0;
  for (std::size_t i = word.size(); i-- > 0;)
    bits = bits << 8 | static_cast<unsigned char>(word[i]);
  return bits;
}
inline constexpr auto kPackedSizeWords = [] {
  std::array<std::uint64_t, rules::kSizeWords.size()> words{};
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = packed(rules::kSizeWords[i]);
  return words;
}();
inline constexpr auto kSizeWordsEndingIn = [] {
  static_assert(rules::kSizeWords.size() <= 8);
  std::array<std::uint8_t, 256> words{};
  for (std::size_t i = 0; i < rules::kSizeWords.size(); ++i) {
    words[static_cast<unsigned char>(rules::kSizeWords[i].back())] |=
        static_cast<std::uint8_t>(1u << i);
  }
  return words;
}();
constexpr bool size_words_fit_a_word() {
  for (const std::string_view word : rules::kSizeWords) {
    if (word.size() > 8) return false;
  }
  return true;
}
static_assert(size_words_fit_a_word());

// Whether the name ends in WIDTHxHEIGHT, digits each.
bool ends_in_dimensions(std::string_view name);

}  // namespace picture_suffix

// False when fix_all_extensions can drop no suffix: the name ends in no size
// (a size word or a digit). Inline, as the quick filter asks it of every
// name; most are done with a look at their last byte, and a name ending in
// "g" (".jpg", ".png") with one comparison of its last bytes with "orig".
inline bool may_need_tail_fix(std::string_view name) {
  using namespace picture_suffix;
  const std::size_t n = name.size();
  if (n == 0) return false;
  const auto last = static_cast<unsigned char>(name.back());
  if (last >= '0' && last <= '9') return ends_in_dimensions(name);
  unsigned words = kSizeWordsEndingIn[last];
  if (words == 0) return false;
  // The last eight bytes (fewer, zero-padded in front, for a short name),
  // the last one highest.
  std::uint64_t tail = 0;
  if (n >= 8) {
    std::memcpy(&tail, name.data() + n - 8, 8);
  } else {
    std::memcpy(reinterpret_cast<char*>(&tail) + 8 - n, name.data(), n);
  }
  for (; words != 0; words &= words - 1) {
    const auto i = static_cast<std::size_t>(__builtin_ctz(words));
    const std::size_t length = rules::kSizeWords[i].size();
    if (n >= length && tail >> (8 * (8 - length)) == kPackedSizeWords[i]) return true;
  }
  return false;
}

}  // namespace glyphmender
