#include "scan/directory_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "rewrite/name_filter.h"
#include "support/fixture_tree.h"
#include "support/scripted_calls.h"

namespace glyphmender {
namespace {

// contains() finds every name by its bytes: short ones, ones that share
// their first sixteen bytes, and no name that is one byte off.
TEST(DirectoryListing, ContainsFindsEachNameAndNoNearMiss) {
  testing::FixtureTree tree;
  const std::string shared(16, 'p');
  const std::string names[] = {"a",          "ab",          "b.jpg",      shared,
                               shared + "x", shared + "xy", shared + "z", "\xC3\xA9t\xC3\xA9"};
  for (const std::string& name : names) tree.file("d/" + name);
  DirectoryListing listing;
  ASSERT_EQ(listing.read(open(tree.path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), 0);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(listing.contains(name));
    EXPECT_FALSE(listing.contains(name + "q"));
    EXPECT_FALSE(listing.contains(name.substr(0, name.size() - 1) + "~"));
  }
  EXPECT_FALSE(listing.contains(""));
  EXPECT_FALSE(listing.contains(shared + "y"));
}

// A directory large enough to be put in order by its keys' bytes lists its
// names in byte order as a small one does: names that share their first
// sixteen bytes (equal keys), prefixes of others, bytes past 0x7F, and
// bytes that vary at every position of the key.
TEST(DirectoryListing, ALargeDirectoryIsInByteOrder) {
  testing::FixtureTree tree;
  std::set<std::string> names;
  const std::string shared(16, 'p');
  for (std::size_t k = 1; k <= 18; ++k) names.insert(std::string(k, 'p'));
  std::mt19937 random(7);
  const std::string alphabet = "aAb.0_~:\xC3\xA9\xFF p";
  while (names.size() < 3000) {
    // A third share sixteen bytes; a third a camera's six, and then only
    // two digits, so that they share prefixes of every length.
    const bool camera = names.size() % 3 == 1;
    std::string name = names.size() % 3 == 0 ? shared : camera ? "IMG_00" : "";
    const std::size_t length = name.size() + 1 + random() % 18;
    while (name.size() < length) {
      name += camera ? "01"[random() % 2] : alphabet[random() % alphabet.size()];
    }
    if (name != "." && name != "..") names.insert(name);
  }
  for (const std::string& name : names) tree.file("d/" + name);
  // The rules' quick test, made as the names are read, says of each what
  // it says of the name itself.
  const NameRules rules{.charset = CharacterSet::Full};
  DirectoryListing listing;
  ASSERT_EQ(
      listing.read(open(tree.path("d").c_str(), O_RDONLY | O_DIRECTORY), true, no_stop(), &rules),
      0);
  ASSERT_EQ(listing.tested_rules(), &rules);
  std::vector<std::string> listed;
  std::size_t may = 0;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    listed.emplace_back(listing.name(i));
    EXPECT_EQ(listing.may_rewrite(i), may_rewrite(listing.name(i), rules)) << listed.back();
    may += listing.may_rewrite(i);
  }
  EXPECT_EQ(listed, std::vector<std::string>(names.begin(), names.end()));
  EXPECT_GT(may, 0u);
  EXPECT_LT(may, listing.size());
  for (const std::string& name : names) EXPECT_TRUE(listing.contains(name)) << name;
}

// A read that a signal interrupts is made again, unless the signal is one
// the run stops for: then the listing fails with EINTR, empty and closed.
TEST(DirectoryListing, AnInterruptedReadIsRepeatedUnlessTheRunStops) {
  testing::FixtureTree tree;
  tree.file("d/a");
  tree.file("d/b");
  const auto open_d = [&] { return open(tree.path("d").c_str(), O_RDONLY | O_DIRECTORY); };
  testing::ScriptedCalls sys;
  sys.fail("read_directory", 1, EINTR);
  DirectoryListing listing(sys);
  ASSERT_EQ(listing.read(open_d(), true, no_stop()), 0);
  EXPECT_EQ(listing.size(), 2u);

  sys.fail("read_directory", sys.count("read_directory") + 1, EINTR);
  volatile std::sig_atomic_t interrupted = SIGINT;
  EXPECT_EQ(listing.read(open_d(), true, StopToken(interrupted)), EINTR);
  EXPECT_EQ(listing.size(), 0u);
  EXPECT_EQ(listing.fd(), -1);
}

}  // namespace
}  // namespace glyphmender
