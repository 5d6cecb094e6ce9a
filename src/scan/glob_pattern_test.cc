/*
 * Checks the pattern language end to end: which texts compile_pattern refuses and at which
 * position, how it splits a text into components, and which names the compiled tokens accept. The
 * cases are mostly tables of rows run in a loop, with SCOPED_TRACE naming the failing row.
 * Matching goes through a small helper that compiles a pattern and tries its first component, so
 * those rows depend on the compiler as well as on match_tokens.
 */
#include "scan/glob_pattern.h"

#include <gtest/gtest.h>

namespace glyphmender {
namespace {

using Kind = PatternComponent::Kind;

TEST(CompilePattern, ReportsTheFirstErrorWithItsPosition) {
  struct Row {
    std::string text;
    std::size_t pos;
    std::string_view msg;
  };
  // Most rows fail while the whole text is compiled, so their positions count from its start. The
  // two "per component" rows pass that step and fail after the split, counting from their own
  // part.
  const Row rows[] = {
      {"/p/x[1", 4, kInvalidRange},
      {"x[1", 1, kInvalidRange},
      {"[", 0, kInvalidRange},
      {"[]", 0, kInvalidRange},
      {"[!]", 0, kInvalidRange},
      {"[!", 0, kInvalidRange},
      {"/p/a***", 6, kTooManyStars},
      {"a***", 3, kTooManyStars},
      {"****", 2, kTooManyStars},
      {"/p/a**", 3, kLoneRecursive},
      {"a**", 0, kLoneRecursive},
      {"/p/**b", 5, kLoneRecursive},
      {"**b", 2, kLoneRecursive},
      {"a[/]b", 1, kInvalidRange},           // per component: "a[" fails
      {"x/[/]", 0, kInvalidRange},           // per component: "[" fails
      {"\u00e9\u00e9[x", 2, kInvalidRange},  // counted in characters
      {"x[1/**/*", 1, kInvalidRange},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto result = compile_pattern(row.text);
    const auto* error = std::get_if<PatternError>(&result);
    // An assertion rather than an expectation, because the pointer is dereferenced next; a text
    // that compiles ends the test here.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->pos, row.pos);
    EXPECT_EQ(error->msg, row.msg);
  }
}

TEST(CompilePattern, SplitsIntoComponents) {
  // Covers a doubled "/", which leaves no component, a ".", which is kept as a plain one, and two
  // "**" in a row, which become one.
  const auto result = compile_pattern("/home//u/./p*s/**/**/*");
  const auto& pattern = std::get<CompiledPattern>(result);
  EXPECT_TRUE(pattern.absolute);
  std::vector<std::pair<std::string, Kind>> got;
  for (const auto& c : pattern.components) got.emplace_back(c.text, c.kind);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, Kind>>{{"home", Kind::Plain},
                                                            {"u", Kind::Plain},
                                                            {".", Kind::Plain},
                                                            {"p*s", Kind::Wildcard},
                                                            {"**", Kind::Recursive},
                                                            {"*", Kind::Wildcard}}));
  EXPECT_TRUE(pattern.components.back().matches_every_name);
  EXPECT_FALSE(std::get<CompiledPattern>(compile_pattern("pics/")).absolute);
}

TEST(CompilePattern, EdgeTextsThatCompile) {
  // Texts close to an error that must still compile: "]" as a set's first member, a reversed
  // range, a "]" or "!" outside a set, a lone backslash, and "**" at either end of a path.
  for (const char* text :
       {"[]]", "[!]]", "[--0]", "[z-a]", "a]b", "!x", "a-b", "\\", "**", "/**/x", "x/**"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(std::holds_alternative<CompiledPattern>(compile_pattern(text)));
  }
}

// Looks at the first component only, so rows use patterns without "/". A plain component has no
// tokens and is compared by its text. A pattern that fails to compile throws from std::get.
bool matches(const std::string& pattern, const std::string& name) {
  const auto compiled = compile_pattern(pattern);
  const auto& component = std::get<CompiledPattern>(compiled).components.at(0);
  if (component.kind == Kind::Plain) return component.text == name;
  return match_tokens(component.tokens, name);
}

TEST(MatchTokens, SetsRangesStarsAndQuestionMarks) {
  struct Row {
    const char* pattern;
    std::string name;
    bool match;
  };
  // "[--0]" runs from "-" to "0" and so takes in "/", which lies between them in ASCII. The emoji
  // rows show that "?" counts code points, not bytes, and the last row that a backslash doesn't
  // escape the star.
  const Row rows[] = {
      {"pics[1]", "pics1", true},
      {"pics[1]", "pics[1]", false},
      {"[]]", "]", true},
      {"[]]", "a", false},
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      {"[--0]", "-", true},
      {"[--0]", "/", true},
      {"[--0]", "0", true},
      {"[--0]", "1", false},
      {"[a-]", "-", true},
      {"[a-]", "b", false},
      {"[z-a]", "m", false},
      {"[z-a]", "z", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "bx", false},
      {"[a-cx-z]", "y", true},
      {"[\u00e0-\u00ff]", "\u00e9", true},
      {"*", ".hidden", true},
      {"?idden", ".idden", true},
      {"[.]x", ".x", true},
      {"*.jpg", "a.jpg", true},
      {"*.jpg", "a.jpeg", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*a", "", false},
      {"*", "", true},
      {"20??", "2019", true},
      {"20??", "201", false},
      {"20??", "20123", false},
      {"20??", "20\u00e9\u00e9", true},
      {"?", "\U0001F971", true},
      {"??", "\U0001F971", false},
      {"Pi?s", "pics", false},
      {"a!*", "a!b", true},
      {"\\*", "\\x", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.name);
    EXPECT_EQ(matches(row.pattern, row.name), row.match);
  }
}

TEST(MatchTokens, ManyStarsStayFast) {
  // Exponential backtracking would never finish this.
  const std::string pattern = "a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  // The name has no "b", so the last star is stretched over every remaining position before the
  // match fails.
  const std::string name(255, 'a');
  EXPECT_FALSE(matches(pattern, name));
}

TEST(RenderPatternError, QuotesTheMessage) {
  EXPECT_EQ(render_pattern_error({4, kInvalidRange}),
            "PatternError { pos: 4, msg: \"invalid range pattern\" }");
}

}  // namespace
}  // namespace glyphmender
