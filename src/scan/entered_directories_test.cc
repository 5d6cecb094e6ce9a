#include "scan/entered_directories.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <tuple>

namespace glyphmender {
namespace {

// Against a set of every (walk, device, inode) entered: the same answer for
// each, through the tables' growth, for numbers that differ in their high
// bits only, inode 0, and walks and devices told apart. A look-up not
// followed by enter() (a listing that failed) enters nothing.
TEST(EnteredDirectories, AnswersAsASetOfEveryDirectoryEntered) {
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
    const bool known = added.contains({walk, device, inode});
    ASSERT_EQ(entered.look_up(walk, device, inode), known) << i;
    if (known || next() % 4 == 0) continue;  // one in four is never listed
    entered.enter();
    added.insert({walk, device, inode});
    ASSERT_TRUE(entered.look_up(walk, device, inode)) << i;
  }
  EXPECT_GT(added.size(), 5000u);
  // Either side of the numbers that fit in 32 bits, and alike in those.
  for (const std::uint64_t inode : {std::uint64_t{0xFFFFFFFF}, std::uint64_t{1} << 32,
                                    (std::uint64_t{1} << 32) + 5, std::uint64_t{5}}) {
    ASSERT_FALSE(entered.look_up(7, 1, static_cast<ino_t>(inode))) << inode;
    entered.enter();
  }
  EXPECT_FALSE(entered.look_up(7, 1, (std::uint64_t{1} << 32) + 6));
  EXPECT_FALSE(entered.look_up(7, 1, 6));
  EXPECT_TRUE(entered.look_up(7, 1, (std::uint64_t{1} << 32) + 5));
}

TEST(EnteredDirectories, AWalkForgottenHasEnteredNothingAndTheOthersKeepTheirs) {
  EnteredDirectories entered;
  const auto enter = [&](std::size_t walk, dev_t device, ino_t inode) {
    ASSERT_FALSE(entered.look_up(walk, device, inode));
    entered.enter();
  };
  enter(1, 5, 100);
  enter(2, 5, 100);
  enter(2, 6, 0);
  // A place held and then dropped by the walk's end fills nothing.
  EXPECT_FALSE(entered.look_up(2, 5, 200));
  entered.forget(2);
  entered.enter();
  EXPECT_FALSE(entered.look_up(2, 5, 100));
  EXPECT_FALSE(entered.look_up(2, 6, 0));
  EXPECT_FALSE(entered.look_up(2, 5, 200));
  EXPECT_TRUE(entered.look_up(1, 5, 100));
}

}  // namespace
}  // namespace glyphmender
