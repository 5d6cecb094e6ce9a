#include "plan/rename_plan.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace glyphmender {
namespace {

TEST(RenamePlan, KeepsPairsInOrderAcrossBlocks) {
  RenamePlan plan;
  struct Added {
    std::string directory_path, from, to;
    DirectoryId directory;
  };
  std::vector<Added> added;
  for (int i = 0; i < 3000; ++i) {
    // Long enough that the pairs fill several blocks; one larger than a
    // block, and names of the greatest length a plan takes.
    std::string name =
        std::string(static_cast<std::size_t>(i % 200), 'x') + ":" + std::to_string(i);
    std::string to = "new" + std::to_string(i);
    if (i == 1500) name = std::string(65535, 'y'), to = std::string(65535, 'z');
    // Runs of pairs in one directory, a directory met again, and one whose
    // path ends in ".", which the new paths leave out.
    const std::string dir = i % 500 == 7   ? ""
                            : i % 500 == 8 ? "d/./"
                                           : "dir" + std::to_string(i / 10 % 7) + "/";
    const DirectoryId id{static_cast<dev_t>(i / 10 % 3), static_cast<ino_t>(i / 10)};
    plan.add(dir, id, name, to);
    added.push_back({dir, name, to, id});
  }
  ASSERT_EQ(plan.size(), added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    const PlannedRename p = plan[i];
    const std::string renamed = added[i].directory_path == "d/./" ? "d/" : added[i].directory_path;
    ASSERT_EQ(p.old_directory_path, added[i].directory_path);
    ASSERT_EQ(p.new_directory_path, renamed);
    ASSERT_EQ(p.old_name, added[i].from);
    ASSERT_EQ(p.new_name, added[i].to);
    ASSERT_EQ(p.old_path(), added[i].directory_path + added[i].from);
    ASSERT_EQ(p.new_path(), renamed + added[i].to);
    ASSERT_EQ(p.directory_id, added[i].directory);
    // The system is handed the names as they are: each ends in a NUL.
    ASSERT_EQ(p.old_name.data()[p.old_name.size()], '\0');
    ASSERT_EQ(p.new_name.data()[p.new_name.size()], '\0');
  }
  EXPECT_TRUE(RenamePlan().empty());
  EXPECT_THROW(plan.add("", {}, std::string(65536, 'n'), "n"), std::length_error);
}

}  // namespace
}  // namespace glyphmender
