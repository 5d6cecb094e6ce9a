/*
 * Checks the UTF-8 functions against fixed byte sequences and against each other. is_valid_utf8
 * has its own fast path, so it is compared with a walk by decode_utf8, and decode_utf8 in turn
 * must read back what append_utf8 writes.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glyphmender {
namespace {

TEST(Utf8, JudgesWellFormedness) {
  struct Row {
    const char* name;
    std::string text;
    bool valid;
  };
  // Some rows sit on either side of a limit: after the lead F4, a second byte of 8F is the highest
  // allowed and 90 is refused.
  const Row rows[] = {
      {"ascii", "abc", true},
      {"two bytes", "\xCB\x90", true},
      {"three bytes", "\xEF\xBF\xBD", true},
      {"four bytes", "\xF0\x9F\xA5\xB1", true},
      {"highest scalar", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation", "\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated", "\xE2\x80", false},
      {"bad lead", "\xFF", false},
      {"interrupted", "\xE2\x41\x80", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_valid_utf8(row.text), row.valid);
  }
}

// The whole-text test agrees with decoding step by step, for every pair of
// bytes, every sequence of three from a three- or four-byte lead, and
// leads cut short, after ASCII of each length up to and past a word.
TEST(Utf8, JudgesATextAsItsStepsDo) {
  const auto by_steps = [](std::string_view text) {
    // The condition keeps `at` below the size, as decode_utf8 requires, and a valid step moves it
    // by at least one byte.
    for (std::size_t at = 0; at < text.size();) {
      const Utf8Step step = decode_utf8(text, at);
      if (!step.valid) return false;
      at += step.length;
    }
    return true;
  };
  std::vector<std::string> tails;
  for (unsigned a = 0x80; a < 0x100; ++a) {
    for (unsigned b = 0; b < 0x100; ++b) {
      tails.push_back({static_cast<char>(a), static_cast<char>(b)});
      if (a < 0xE0 || a > 0xF4) continue;
      // The two ends of the continuation range, 0x80 and 0xBF, and two bytes outside it.
      for (const unsigned c : {0x41u, 0x80u, 0xBFu, 0xC0u}) {
        tails.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        if (a >= 0xF0) {
          tails.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                           static_cast<char>(0x80)});
        }
      }
    }
    tails.push_back({static_cast<char>(a)});
  }
  // Shifts the tail across the eight-byte load: after seven letters its first byte ends the first
  // word, after eight it starts the next.
  for (std::size_t ascii = 0; ascii <= 9; ++ascii) {
    for (const std::string& tail : tails) {
      std::string text(ascii, 'a');
      text.append(tail);
      ASSERT_EQ(is_valid_utf8(text), by_steps(text)) << ascii;
      // With nine letters behind it, a sequence that was cut off by the end of the text is now
      // interrupted by a letter instead.
      text.append("bcdefghij");
      ASSERT_EQ(is_valid_utf8(text), by_steps(text)) << ascii;
    }
  }
}

TEST(Utf8, RoundTripsEveryScalar) {
  std::string text;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // A surrogate such as 0xD800 would be written as ED A0 80, which decode_utf8 refuses.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    text.clear();
    append_utf8(text, cp);
    const Utf8Step step = decode_utf8(text, 0);
    ASSERT_TRUE(step.valid) << static_cast<unsigned>(cp);
    ASSERT_EQ(step.code_point, cp);
    ASSERT_EQ(step.length, text.size());
  }
}

}  // namespace
}  // namespace glyphmender
