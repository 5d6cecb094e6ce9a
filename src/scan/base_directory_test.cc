/*
 * Checks how the scan's starting directory is chosen and how the walk's pattern is built from it,
 * including both fatal stops when HOME cannot serve.
 */
#include "scan/base_directory.h"

#include <gtest/gtest.h>

namespace glyphmender {
namespace {

TEST(BaseDirectory, SearchPatternAppendsRecursiveStar) {
  EXPECT_EQ(build_search_pattern("pics"), "pics/**/*");
  EXPECT_EQ(build_search_pattern("pics/"), "pics/**/*");
  // The root is itself a trailing slash, so no second one is added.
  EXPECT_EQ(build_search_pattern("/"), "/**/*");
  EXPECT_EQ(build_search_pattern("."), "./**/*");
}

TEST(BaseDirectory, ResolvesGivenDirectoryOrHome) {
  struct Row {
    const char* given;
    const char* home;  // null: HOME unset
    const char* expected;
  };
  // A given directory wins whether or not HOME is set. An empty HOME counts as set and yields a
  // path from the root.
  const Row rows[] = {
      {"given", nullptr, "given"},
      {"given", "/home/u", "given"},
      {"", "/home/u", "/home/u/Pictures/collections"},
      {"", "/home/u/", "/home/u//Pictures/collections"},
      {"", "", "/Pictures/collections"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    const auto base = resolve_base_directory(row.given, row.home);
    // Has to stop the test on failure, since std::get throws when the variant holds the other
    // alternative.
    ASSERT_TRUE(std::holds_alternative<std::string>(base));
    EXPECT_EQ(std::get<std::string>(base), row.expected);
  }
}

TEST(BaseDirectory, HomeUnsetOrNotUnicodeIsAFatalStop) {
  const auto unset = resolve_base_directory("", nullptr);
  ASSERT_TRUE(std::holds_alternative<RunEnd>(unset));
  EXPECT_EQ(std::get<RunEnd>(unset).status, ExitStatus::Fatal);
  EXPECT_EQ(std::get<RunEnd>(unset).message, "$HOME not set. Please specify a directory.");
  EXPECT_EQ(std::get<RunEnd>(unset).detail, "NotPresent");
  // The byte 0xFF occurs nowhere in valid UTF-8; the detail shows it as a written-out escape.
  const auto invalid = resolve_base_directory("", "/home/\xFF");
  ASSERT_TRUE(std::holds_alternative<RunEnd>(invalid));
  EXPECT_EQ(std::get<RunEnd>(invalid).detail, "NotUnicode(\"/home/\\xFF\")");
}

}  // namespace
}  // namespace glyphmender
