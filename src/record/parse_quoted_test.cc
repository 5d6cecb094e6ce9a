/*
 * Checks that decoding undoes render_quoted and refuses other text: whole values go through
 * parse_quoted, values inside a longer line through read_quoted, whose position and cut-short flag
 * are checked too.
 */
#include "record/parse_quoted.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/render_quoted.h"

namespace glyphmender {
namespace {

TEST(ParseQuoted, ReadsBackEveryRenderedValue) {
  // The length 5 keeps the NUL and the "x" after it; without it the string would end at "nul".
  for (const std::string& bytes :
       {std::string(""), std::string("plain"), std::string("a\"b'c\\d"),
        std::string("tab\tline\nret\r"), std::string("\xff\xfe x"), std::string("nul\0x", 5),
        std::string("\u200b\u0301 \U0001F600")}) {
    EXPECT_EQ(parse_quoted(render_quoted(bytes)), bytes) << render_quoted(bytes);
  }
}

TEST(ParseQuoted, RefusesWhatRenderingNeverWrites) {
  // The nine digits of 100000041 would wrap to 0x41, a plain "A", in 32 bits; the six-digit limit
  // refuses them first.
  for (const char* text :
       {"", "plain", "\"open", "\"a\" ", "x\"a\"", "\"\\q\"", "\"\\x4\"", "\"\\xff\"", "\"\\u{}\"",
        "\"\\u{1F600\"", "\"\\u{110000}\"", "\"\\u{AB}\"", "\"\\u{1234567}\"", "\"a\"b\"",
        "\"\\u{d800}\"", "\"\\u{0000041}\"", "\"\\u{100000041}\""}) {
    EXPECT_EQ(parse_quoted(text), std::nullopt) << text;
  }
}

TEST(ParseQuoted, ReadsOneValueInsideALine) {
  const std::string line = "renamed \"a\\\"b\" \u2192 \"c\"";
  std::size_t pos = 8;
  EXPECT_EQ(read_quoted(line, pos), "a\"b");
  EXPECT_EQ(line.substr(pos), " \u2192 \"c\"");
  // The arrow is three bytes in UTF-8, so with its two spaces the next value starts 5 bytes on.
  pos += 5;
  EXPECT_EQ(read_quoted(line, pos), "c");
  EXPECT_EQ(pos, line.size());
  std::size_t at_space = 7;
  EXPECT_EQ(read_quoted(line, at_space), std::nullopt);
  EXPECT_EQ(at_space, 7u);
}

// A value the text ends inside is told from one no rendering writes.
TEST(ParseQuoted, TellsAValueCutShortFromAWrongOne) {
  struct Row {
    const char* text;
    bool ran_out;
  };
  const Row rows[] = {{"\"abc", true},    {"\"a\\", true},     {"\"\\x4", true},
                      {"\"\\u", true},    {"\"\\u{1f6", true}, {"", true},
                      {"\"\\q\"", false}, {"x\"a\"", false},   {"\"\\u{zz}\"", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::size_t pos = 0;
    // Starts opposite to the expected answer, so a refusal that never sets the flag fails here.
    bool ran_out = !row.ran_out;
    EXPECT_EQ(read_quoted(row.text, pos, &ran_out), std::nullopt);
    EXPECT_EQ(ran_out, row.ran_out);
  }
}

}  // namespace
}  // namespace glyphmender
