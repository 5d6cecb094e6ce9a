#include "base/utf8.h"

#include <gtest/gtest.h>

namespace glyphmender {
namespace {

TEST(Utf8, JudgesWellFormedness) {
  struct Row {
    const char* name;
    std::string text;
    bool valid;
  };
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

TEST(Utf8, RoundTripsEveryScalar) {
  std::string text;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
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
