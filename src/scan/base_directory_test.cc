#include "scan/base_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace glyphmender {
namespace {

TEST(BaseDirectory, SearchPatternAppendsRecursiveStar) {
  EXPECT_EQ(build_search_pattern("pics"), "pics/**/*");
  EXPECT_EQ(build_search_pattern("pics/"), "pics/**/*");
  EXPECT_EQ(build_search_pattern("/"), "/**/*");
  EXPECT_EQ(build_search_pattern("."), "./**/*");
}

TEST(BaseDirectory, GivenDirectoryWinsOverHome) {
  RunSettings settings;
  settings.base_directory = "given";
  EXPECT_EQ(resolve_base_directory(settings), "given");
}

TEST(BaseDirectory, DefaultIsHomePictureCollections) {
  const char* saved = std::getenv("HOME");
  const std::string restore = saved ? saved : "";
  RunSettings settings;
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(resolve_base_directory(settings), "/home/u/Pictures/collections");
  setenv("HOME", "/home/u/", 1);
  EXPECT_EQ(resolve_base_directory(settings), "/home/u//Pictures/collections");
  setenv("HOME", "", 1);
  EXPECT_EQ(resolve_base_directory(settings), "/Pictures/collections");
  if (saved) setenv("HOME", restore.c_str(), 1);
}

TEST(BaseDirectoryDeathTest, UnsetHomeIsFatal) {
  RunSettings settings;
  EXPECT_EXIT(
      {
        unsetenv("HOME");
        resolve_base_directory(settings);
      },
      ::testing::ExitedWithCode(101), "HOME not set. Please specify a directory.: NotPresent");
}

}  // namespace
}  // namespace glyphmender
