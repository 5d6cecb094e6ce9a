/*
 * Checks the two halves of a plan without touching the disk: how a new path is formed from an old
 * one, and how pairs are stored and read back.
 */
#include "scan/rename_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glyphmender {
namespace {

TEST(RenamePlan, NewPathKeepsTheDirectoryPart) {
  struct Row {
    const char* path;
    const char* new_name;
    const char* expected;
  };
  const Row rows[] = {
      {"a:b", "a\u02D0b", "a\u02D0b"},
      {"pics/a:b", "x", "pics/x"},
      {"pics/./a:b", "x", "pics/x"},
      {"pics/././a:b", "x", "pics/x"},
      {"pics/./sub/a:b", "x", "pics/./sub/x"},
      {"x/../a:b", "x", "x/../x"},
      {"s:d/x?.png", "x\uFE56.png", "s:d/x\uFE56.png"},
      {"/a:b", "x", "/x"},
      {"/./a:b", "x", "/x"},
      {"/home/u/a:b", "x", "/home/u/x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(renamed_path(row.path, row.new_name), row.expected);
  }
}

// Reads back only after every add, so a view spoilt by a later block would show.
TEST(RenamePlan, KeepsPairsInOrderAcrossBlocks) {
  RenamePlan plan;
  std::vector<std::pair<std::string, std::string>> added;
  for (int i = 0; i < 3000; ++i) {
    // Long enough that the pairs fill several blocks; one larger than a block.
    std::string from =
        "dir/" + std::string(static_cast<std::size_t>(i % 200), 'x') + ":" + std::to_string(i);
    // This path has 100109 bytes and its new one 11, so the pair needs 100122 with the NULs, more
    // than the 65536 of a block. The pair after it has to open a fresh block.
    if (i == 1500) from += std::string(100000, 'y');
    std::string to = renamed_path(from, "new" + std::to_string(i));
    plan.add(from, to);
    added.emplace_back(std::move(from), std::move(to));
  }
  ASSERT_EQ(plan.size(), added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    ASSERT_EQ(plan[i].old_path, added[i].first);
    ASSERT_EQ(plan[i].new_path, added[i].second);
    // Reads one byte past the view, which is valid because each path is stored with its NUL.
    ASSERT_EQ(plan[i].old_path.data()[plan[i].old_path.size()], '\0');
    ASSERT_EQ(plan[i].new_path.data()[plan[i].new_path.size()], '\0');
  }
  EXPECT_TRUE(RenamePlan().empty());
}

}  // namespace
}  // namespace glyphmender
