#include "plan/rename_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glyphmender {
namespace {

TEST(RenamePlan, KeepsPairsInOrderAcrossBlocks) {
  RenamePlan plan;
  struct Added {
    std::string from, to;
    std::size_t from_name, to_name;
    DirectoryId directory;
  };
  std::vector<Added> added;
  for (int i = 0; i < 3000; ++i) {
    // Long enough that the pairs fill several blocks; one larger than a block.
    std::string name =
        std::string(static_cast<std::size_t>(i % 200), 'x') + ":" + std::to_string(i);
    if (i == 1500) name += std::string(100000, 'y');
    const std::string dir = "dir" + std::to_string(i % 7) + "/";
    Added a{dir + name,
            dir + "new" + std::to_string(i),
            dir.size(),
            dir.size(),
            {static_cast<dev_t>(i % 3), static_cast<ino_t>(i)}};
    plan.add(a.from, a.from_name, a.to, a.to_name, a.directory);
    added.push_back(std::move(a));
  }
  ASSERT_EQ(plan.size(), added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    const PlannedRename p = plan[i];
    ASSERT_EQ(p.old_path, added[i].from);
    ASSERT_EQ(p.new_path, added[i].to);
    ASSERT_EQ(p.directory_path, added[i].to.substr(0, added[i].to_name));
    ASSERT_EQ(p.old_name, added[i].from.substr(added[i].from_name));
    ASSERT_EQ(p.new_name, added[i].to.substr(added[i].to_name));
    ASSERT_EQ(p.directory, added[i].directory);
    // The system is handed the names as they are: each ends in a NUL.
    ASSERT_EQ(p.old_name.data()[p.old_name.size()], '\0');
    ASSERT_EQ(p.new_name.data()[p.new_name.size()], '\0');
  }
  EXPECT_TRUE(RenamePlan().empty());
}

}  // namespace
}  // namespace glyphmender
