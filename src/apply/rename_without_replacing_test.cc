/*
 * Exercises rename_without_replacing on a real temporary directory, and on a model that logs the
 * calls made to it. The fixture creates the directory, reads its device and inode with stat, and
 * opens it under that identity; the renames then go through the resulting descriptor, while
 * contents and names are checked by path. Parameterized cases mark routes as refused beforehand,
 * so the same expectations must hold for each way of claiming a name. The remaining tests cover
 * the identity check of ListedDirectory and the memory of RouteTable.
 */
#include "apply/rename_without_replacing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apply/listed_directory.h"
#include "support/model_directory.h"

namespace glyphmender {
namespace {

namespace fs = std::filesystem;

class RenameWithoutReplacing : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glyphmender-rename-XXXXXX").string();
    // mkdtemp replaces the X's inside the buffer it is given, so the string must be writable and
    // holds the real name only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    struct stat st;
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    id_ = {st.st_dev, st.st_ino};
    ASSERT_EQ(directory_.open(dir_.string(), id_), 0);
  }
  // remove_all deletes symbolic links themselves and does not follow them, so the links made by
  // the tests need no separate cleanup.
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  void write(const char* name, const char* content) const { std::ofstream(path(name)) << content; }
  std::string read(const char* name) const {
    std::ifstream in(path(name));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every name in the directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // The iterator leaves out "." and ".." and promises no order, hence the sort before lists are
    // compared.
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Returns 0 or an error number. All calls of one test share routes_, so a route noted as refused
  // stays so for the later ones.
  int rename(const char* from, const char* to) {
    return rename_without_replacing(real_system_calls(), journal_, directory_.fd(), from, to,
                                    id_.device, routes_);
  }

  fs::path dir_;
  DirectoryId id_;
  ListedDirectory directory_{real_system_calls()};
  RouteTable routes_;
  NoClaimJournal journal_;
};

// Each case runs twice: with the atomic flag, and as on a file system that
// refuses it (FUSE), where the new name is claimed before the rename; and
// once more as on one that also has no hard links (exFAT).
enum class Path { Flag, Claim, Placeholder };

class RenameWithoutReplacingPaths : public RenameWithoutReplacing,
                                    public ::testing::WithParamInterface<Path> {
 protected:
  void SetUp() override {
    RenameWithoutReplacing::SetUp();
    // Noted before any rename, so the first call already starts on the fallback. Placeholder needs
    // both notes: with the flag alone refused, the hard link would still be tried.
    if (GetParam() != Path::Flag) routes_.note_refused(id_.device, Route::NoReplaceFlag);
    if (GetParam() == Path::Placeholder) routes_.note_refused(id_.device, Route::LinkClaim);
  }
};

TEST_P(RenameWithoutReplacingPaths, RenamesFilesDirectoriesAndLinksToFreeNames) {
  write("a", "1");
  fs::create_directory(path("d"));
  write("d/inner", "2");
  // The link's target does not exist, so this rename succeeds only if it acts on the link and does
  // not follow it.
  fs::create_symlink("nowhere", path("dangling"));
  EXPECT_EQ(rename("a", "b"), 0);
  EXPECT_EQ(rename("d", "e"), 0);
  EXPECT_EQ(rename("dangling", "link"), 0);
  // Comparing the whole listing also shows that no old name and no helper entry is left behind.
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "e", "link"}));
  EXPECT_EQ(read("b"), "1");
  EXPECT_EQ(read("e/inner"), "2");
  EXPECT_EQ(fs::read_symlink(path("link")), "nowhere");
}

TEST_P(RenameWithoutReplacingPaths, RefusesAnExistingFileDirectoryOrLinkAndLeavesNoTrace) {
  write("a", "1");
  fs::create_directory(path("d"));
  write("file", "2");
  fs::create_directory(path("dir"));
  fs::create_symlink("nowhere", path("dangling"));
  // Six combinations, each EEXIST. A plain rename would silently replace the target in some of
  // them, such as "a" over "file" or "d" over the empty "dir".
  for (const char* from : {"a", "d"}) {
    for (const char* target : {"file", "dir", "dangling"}) {
      SCOPED_TRACE(std::string(from) + " -> " + target);
      EXPECT_EQ(rename(from, target), EEXIST);
    }
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "d", "dangling", "dir", "file"}));
  EXPECT_EQ(read("a"), "1");
  EXPECT_EQ(read("file"), "2");
}

TEST_P(RenameWithoutReplacingPaths, MissingSourceIsNotFoundAndLeavesNoPlaceholder) {
  EXPECT_EQ(rename("none", "b"), ENOENT);
  // Where the new name is claimed before the rename, the claim has to be withdrawn once the source
  // turns out to be missing.
  EXPECT_TRUE(names().empty());
}

std::string path_name(const ::testing::TestParamInfo<Path>& param) {
  switch (param.param) {
    case Path::Flag:
      return "Flag";
    case Path::Claim:
      return "Claim";
    case Path::Placeholder:
      return "Placeholder";
  }
  // Reached by none of the three enumerators; it gives the function a return value after the
  // switch.
  return "";
}

INSTANTIATE_TEST_SUITE_P(Paths, RenameWithoutReplacingPaths,
                         ::testing::Values(Path::Flag, Path::Claim, Path::Placeholder), path_name);

TEST_F(RenameWithoutReplacing, AnotherDirectoryAtTheListedPathIsNotFound) {
  fs::create_directory(path("sub"));
  struct stat st;
  ASSERT_EQ(stat(path("sub").c_str(), &st), 0);
  // The identity is taken before the swap. A rename keeps the inode, so "moved" still matches it,
  // while "sub" then leads to the inode of "other".
  const DirectoryId listed{st.st_dev, st.st_ino};
  ListedDirectory sub(real_system_calls());
  EXPECT_EQ(sub.open(path("sub"), listed), 0);
  // Swapped for a link to another directory: not the one listed.
  fs::create_directory(path("other"));
  fs::rename(path("sub"), path("moved"));
  fs::create_directory_symlink("other", path("sub"));
  ListedDirectory again(real_system_calls());
  EXPECT_EQ(again.open(path("sub"), listed), ENOENT);
  // The directory itself, moved away, is still the one listed.
  EXPECT_EQ(again.open(path("moved"), listed), 0);
  EXPECT_EQ(again.open(path("gone"), listed), ENOENT);
}

using testing::ModelDirectory;
using Entries = std::vector<std::string>;

// The routes a file system refuses are learned from its first rename and
// not tried again.
TEST(RouteTable, EachFileSystemsRouteIsLearnedOnce) {
  ModelDirectory model;
  model.has_hard_links = false;
  model.file("old", "1");
  model.file("second", "2");
  RouteTable routes;
  ASSERT_EQ(rename_without_replacing(model, model.journal, ModelDirectory::kDirectory, "old", "new",
                                     ModelDirectory::kDevice, routes),
            0);
  // Drops the calls of the first rename, which may include the refused attempts, so the loop below
  // judges the second one alone.
  model.calls.clear();
  ASSERT_EQ(rename_without_replacing(model, model.journal, ModelDirectory::kDirectory, "second",
                                     "third", ModelDirectory::kDevice, routes),
            0);
  for (const std::string& call : model.calls) {
    EXPECT_NE(call, "rename_no_replace");
    EXPECT_NE(call, "link");
  }
  EXPECT_EQ(model.entries(), (Entries{"new=1", "third=2"}));
}

}  // namespace
}  // namespace glyphmender
