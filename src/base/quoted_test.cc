/*
 * Checks the quoted form in both directions. The rendering tests fix the exact output: by a table
 * of pairs, by an escape placed at each position of short texts, and by a sweep over the Unicode
 * scalars that ties render_quoted to escapes_as_code_point. The reading tests then feed rendered
 * values back through parse_quoted and read_quoted, and give them texts they must refuse. Both
 * directions need fixed texts, since a round trip alone would pass if writer and reader shared a
 * mistake.
 */
#include "base/quoted.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/utf8.h"

namespace glyphmender {
namespace {

TEST(RenderQuoted, EscapesByTheRules) {
  struct Row {
    const char* name;
    // A std::string rather than a literal pointer, so that an input can hold a NUL byte; such a
    // row must give its length, as "nul and delete" does.
    std::string input;
    std::string expected;
  };
  // Where a letter that is also a hex digit follows \xFF, the literal is split, or the compiler
  // would read the letter as part of the escape.
  const Row rows[] = {
      {"plain", "a b", "\"a b\""},
      {"empty", "", "\"\""},
      {"controls", "\t\n\r", "\"\\t\\n\\r\""},
      {"quote apostrophe backslash", "\"'\\", "\"\\\"\\'\\\\\""},
      {"nul and delete", std::string("\0\x7F", 2), "\"\\u{0}\\u{7f}\""},
      {"no-break space", "\u00A0", "\"\\u{a0}\""},
      {"combining grave extends", "e\u0300", "\"e\\u{300}\""},
      {"zero-width joiner", "\u200D", "\"\\u{200d}\""},
      {"line separator", "\u2028", "\"\\u{2028}\""},
      {"private use", "\uE000", "\"\\u{e000}\""},
      {"byte order mark", "\uFEFF", "\"\\u{feff}\""},
      {"homoglyphs stay", "\u02D0\uFE56\u2F01\u2044", "\"\u02D0\uFE56\u2F01\u2044\""},
      {"replacement, ellipsis, arrow", "\uFFFD\u2026\u2192", "\"\uFFFD\u2026\u2192\""},
      {"yawning face, assigned in 12.0", "\U0001F971", "\"\U0001F971\""},
      {"smiling face with tear, not in 12.1", "\U0001F972", "\"\\u{1f972}\""},
      {"unassigned plane 2 end", "\U0002FFFF", "\"\\u{2ffff}\""},
      {"ill-formed bytes",
       "a\xFF"
       "b\xE2\x80",
       "\"a\\xFFb\\xE2\\x80\""},
      {"surrogate bytes", "\xED\xA0\x80", "\"\\xED\\xA0\\x80\""},
      {"overlong", "\xC0\xAF", "\"\\xC0\\xAF\""},
      // Plain runs are taken sixteen bytes at a time: escapes at and
      // around the edges of those steps.
      {"escape as the sixteenth byte", std::string(15, 'a') + "'",
       "\"" + std::string(15, 'a') + "\\'\""},
      {"escape as the seventeenth byte", std::string(16, 'a') + "\t" + std::string(20, 'b'),
       "\"" + std::string(16, 'a') + "\\t" + std::string(20, 'b') + "\""},
      {"escape after two steps", std::string(32, 'a') + "\x7F",
       "\"" + std::string(32, 'a') + "\\u{7f}\""},
      {"a multi-byte character across a step",
       std::string(15, 'a') + "\u00E9" + std::string(15, 'b') + "\u0300",
       "\"" + std::string(15, 'a') + "\u00E9" + std::string(15, 'b') + "\\u{300}\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(render_quoted(row.input), row.expected);
  }
}

// Plain text is copied sixteen bytes at a time, the last sixteen
// overlapping: every byte that needs an escape is found, at every place in
// texts of every length about those steps, and the bytes about it are kept.
TEST(RenderQuoted, FindsAnEscapeAtEveryPlaceOfEveryLength) {
  // Each byte with the text it must become. Space and tilde, the two ends of printable ASCII,
  // stand for themselves, and 0x80 is ill-formed here because its neighbours are ASCII.
  const std::pair<char, std::string_view> kEscaped[] = {
      {'"', "\\\""},     {'\\', "\\\\"}, {'\x01', "\\u{1}"}, {'\x7F', "\\u{7f}"},
      {'\x80', "\\x80"}, {' ', " "},     {'~', "~"}};
  // Fifty is three steps of sixteen and two bytes over, so lengths below, at and just past a step
  // are met.
  for (std::size_t n = 1; n <= 50; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      for (const auto& [byte, escape] : kEscaped) {
        std::string text(n, 'a');
        // Neighbouring letters differ, so a run copied from the wrong offset shows up; one
        // repeated letter would hide it.
        for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
        text[at] = byte;
        std::string expected = "\"";
        // For n = 3, at = 1 and a quotation mark, this joins a, \" and c between the outer marks.
        // When `at` is the last place, at + 1 equals the size, which append accepts and adds
        // nothing for.
        expected.append(text, 0, at).append(escape).append(text, at + 1).append("\"");
        ASSERT_EQ(render_quoted(text), expected) << n << " " << at << " " << int(byte);
      }
    }
  }
}

// Asks the predicate directly, which also reaches surrogates: render_quoted writes their bytes as
// \xHH, so no rendered text could show the answer for them.
TEST(RenderQuoted, TableEdgesFollowUnicode12Point1) {
  // At the edges of ranges: the first and last escaped and their neighbours.
  const std::pair<char32_t, bool> rows[] = {
      {0x1F, true},    {0x20, false},    {0x7E, false},    {0x7F, true},   {0x9F, true},
      {0xA0, true},    {0xA1, false},    {0xAD, true},     {0x2FF, false}, {0x300, true},
      {0x36F, true},   {0x370, false},   {0x377, false},   {0x378, true},  {0xD7FB, false},
      {0xD7FC, true},  {0xD800, true},   {0xDFFF, true},   {0xE000, true}, {0xF8FF, true},
      {0xF900, false}, {0xFFFC, false},  {0xFFFD, false},  {0xFFFE, true}, {0x1F971, false},
      {0x1F972, true}, {0x1FA70, false}, {0x10FFFF, true}, {0x3000, true}, {0x1680, true},
      {0x115F, false}, {0xE0001, true},  {0xE0100, true},
  };
  for (const auto& [cp, escaped] : rows) {
    SCOPED_TRACE(static_cast<unsigned>(cp));
    EXPECT_EQ(escapes_as_code_point(cp), escaped);
  }
}

TEST(RenderQuoted, EveryScalarIsItselfOrOneEscape) {
  std::string text;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // append_utf8 takes scalars, and surrogates are not scalars.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    text.clear();
    append_utf8(text, cp);
    const std::string out = render_quoted(text);
    const std::string inner = out.substr(1, out.size() - 2);
    if (inner == text) {
      ASSERT_FALSE(escapes_as_code_point(cp)) << static_cast<unsigned>(cp);
      // These six have short escapes, for which the predicate may say false, so they are ruled out
      // by name.
      ASSERT_TRUE(cp != '\t' && cp != '\n' && cp != '\r' && cp != '"' && cp != '\'' && cp != '\\')
          << static_cast<unsigned>(cp);
    } else if (inner[1] == 'u') {
      ASSERT_TRUE(escapes_as_code_point(cp)) << static_cast<unsigned>(cp);
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(cp));
      ASSERT_EQ(inner, hex);
    } else {
      ASSERT_EQ(inner.size(), 2u) << static_cast<unsigned>(cp);
      ASSERT_EQ(inner[0], '\\');
    }
    // Noncharacters and the private-use planes are never shown raw.
    if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF) || cp >= 0xF0000) {
      // The mask drops the lowest bit and the plane, so 0x1FFFE and 0x1FFFF both give 0xFFFE: the
      // last two code points of each plane.
      ASSERT_TRUE(escapes_as_code_point(cp)) << static_cast<unsigned>(cp);
    }
  }
}

TEST(ParseQuoted, ReadsBackEveryRenderedValue) {
  // The length 5 keeps the NUL and the x after it; without it the string would end at "nul".
  for (const std::string& bytes :
       {std::string(""), std::string("plain"), std::string("a\"b'c\\d"),
        std::string("tab\tline\nret\r"), std::string("\xff\xfe x"), std::string("nul\0x", 5),
        std::string("\u200b\u0301 \U0001F600")}) {
    EXPECT_EQ(parse_quoted(render_quoted(bytes)), bytes) << render_quoted(bytes);
  }
}

TEST(ParseQuoted, RefusesWhatRenderingNeverWrites) {
  for (const char* text :
       {"", "plain", "\"open", "\"a\" ", "x\"a\"", "\"\\q\"", "\"\\x4\"", "\"\\xff\"", "\"\\u{}\"",
        "\"\\u{1F600\"", "\"\\u{110000}\"", "\"\\u{AB}\"", "\"\\u{1234567}\"", "\"a\"b\"",
        "\"\\u{d800}\"", "\"\\u{0000041}\"", "\"\\u{100000041}\""}) {
    EXPECT_EQ(parse_quoted(text), std::nullopt) << text;
  }
}

TEST(ParseQuoted, ReadsOneValueInsideALine) {
  const std::string line = "renamed \"a\\\"b\" \u2192 \"c\"";
  // Index 8 is the first quotation mark. The value takes six bytes with its marks and backslash,
  // which leaves pos at 14.
  std::size_t pos = 8;
  EXPECT_EQ(read_quoted(line, pos), "a\"b");
  EXPECT_EQ(line.substr(pos), " \u2192 \"c\"");
  // A space, three bytes of arrow and a space lead to the next value at 19.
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
  // The empty text counts as cut short, since it ends before an opening mark could come; a text
  // that starts with x is wrong from its first byte.
  const Row rows[] = {{"\"abc", true},    {"\"a\\", true},     {"\"\\x4", true},
                      {"\"\\u", true},    {"\"\\u{1f6", true}, {"", true},
                      {"\"\\q\"", false}, {"x\"a\"", false},   {"\"\\u{zz}\"", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::size_t pos = 0;
    // Starts as the opposite of the expected answer, so a call that leaves it unset fails.
    bool ran_out = !row.ran_out;
    EXPECT_EQ(read_quoted(row.text, pos, &ran_out), std::nullopt);
    EXPECT_EQ(ran_out, row.ran_out);
  }
}

}  // namespace
}  // namespace glyphmender
