#include "scan/entered_directories.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <tuple>

namespace glyphmender {
namespace {

// Against a set of every (walk, device, inode) added: the same answer for
// each, through the tables' growth, for numbers that differ in their high
// bits only, inode 0, and walks and devices told apart.
TEST(EnteredDirectories, AnswersAsASetOfEveryDirectoryAdded) {
  EnteredDirectories entered;
  std::set<std::tuple<std::size_t, dev_t, ino_t>> added;
  std::uint64_t state = 12345;
  const auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state >> 33;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::size_t walk = 1 + next() % 3;
    const dev_t device = static_cast<dev_t>(next() % 2 == 0 ? 2049 : 0x10000000000 + 2049);
    // Small numbers, some of them 0, and the same numbers shifted high.
    ino_t inode = static_cast<ino_t>(next() % 5000);
    if (next() % 2 == 0) inode <<= 40;
    ASSERT_EQ(entered.contains(walk, device, inode), added.contains({walk, device, inode})) << i;
    ASSERT_EQ(entered.insert(walk, device, inode), added.insert({walk, device, inode}).second) << i;
    ASSERT_TRUE(entered.contains(walk, device, inode));
  }
  EXPECT_GT(added.size(), 10000u);
  // Either side of the numbers that fit in 32 bits, and alike in those.
  for (const std::uint64_t inode : {std::uint64_t{0xFFFFFFFF}, std::uint64_t{1} << 32,
                                    (std::uint64_t{1} << 32) + 5, std::uint64_t{5}}) {
    EXPECT_TRUE(entered.insert(7, 1, static_cast<ino_t>(inode))) << inode;
  }
  EXPECT_FALSE(entered.contains(7, 1, (std::uint64_t{1} << 32) + 6));
  EXPECT_FALSE(entered.contains(7, 1, 6));
}

TEST(EnteredDirectories, AWalkForgottenHasEnteredNothingAndTheOthersKeepTheirs) {
  EnteredDirectories entered;
  EXPECT_TRUE(entered.insert(1, 5, 100));
  EXPECT_TRUE(entered.insert(2, 5, 100));
  EXPECT_TRUE(entered.insert(2, 6, 0));
  entered.forget(2);
  EXPECT_FALSE(entered.contains(2, 5, 100));
  EXPECT_FALSE(entered.contains(2, 6, 0));
  EXPECT_TRUE(entered.contains(1, 5, 100));
  EXPECT_FALSE(entered.insert(1, 5, 100));
}

}  // namespace
}  // namespace glyphmender
