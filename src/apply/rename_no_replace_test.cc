/*
 * Tries the rename on real files: each test works in a temporary directory of its own and checks
 * the returned error number, and where files are involved, what the names hold on disk afterwards.
 */
#include "apply/rename_no_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace glyphmender {
namespace {

namespace fs = std::filesystem;

class RenameNoReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string, and the path is usable
    // only after it succeeds.
    std::string pattern = (fs::temp_directory_path() / "glyphmender-rename-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  void write(const char* name, const char* content) const { std::ofstream(path(name)) << content; }
  std::string read(const char* name) const {
    std::ifstream in(path(name));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(RenameNoReplace, RenamesToAFreeName) {
  write("a", "1");
  EXPECT_EQ(rename_no_replace(path("a").c_str(), path("b").c_str()), 0);
  EXPECT_EQ(read("b"), "1");
  EXPECT_FALSE(fs::exists(path("a")));
}

TEST_F(RenameNoReplace, RefusesAnExistingFileDirectoryOrLink) {
  write("a", "1");
  write("file", "2");
  fs::create_directory(path("dir"));
  // The link points at nothing, so a check that follows links would take this name for free.
  fs::create_symlink("nowhere", path("dangling"));
  for (const char* target : {"file", "dir", "dangling"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(rename_no_replace(path("a").c_str(), path(target).c_str()), EEXIST);
  }
  // A refusal must leave the source as well as the target unchanged.
  EXPECT_EQ(read("a"), "1");
  EXPECT_EQ(read("file"), "2");
}

TEST_F(RenameNoReplace, MissingSourceIsNotFound) {
  EXPECT_EQ(rename_no_replace(path("none").c_str(), path("b").c_str()), ENOENT);
}

}  // namespace
}  // namespace glyphmender
