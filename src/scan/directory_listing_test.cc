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

// The names the walk takes, in its order.
std::vector<std::string> walked_names(const DirectoryListing& listing) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < listing.walk_size(); ++k) {
    names.emplace_back(listing.name(listing.walked(k)));
  }
  return names;
}

// Without rules the walk takes every entry; with them, only what can show:
// directories, links, names not UTF-8 and names the quick test does not
// pass, and those added, before the order is made or after it (then each
// in its place), all by name bytes.
TEST(DirectoryListing, TheWalkTakesWhatCanShowInByteOrder) {
  testing::FixtureTree tree;
  const std::string shared(16, 'p');
  const std::string files[] = {"a", "ab", "b.jpg", shared, shared + "x", shared + "xy", "z:1"};
  for (const std::string& name : files) tree.file("d/" + name);
  tree.dir("d/" + shared + "z");
  tree.link("d/l", "a");
  tree.file("d/\xFF_bad");
  const auto open_d = [&] { return open(tree.path("d").c_str(), O_RDONLY | O_DIRECTORY); };
  DirectoryListing listing;
  ASSERT_EQ(listing.read(open_d()), 0);
  listing.order_walk();
  EXPECT_EQ(walked_names(listing),
            (std::vector<std::string>{"a", "ab", "b.jpg", "l", shared, shared + "x", shared + "xy",
                                      shared + "z", "z:1", "\xFF_bad"}));

  const NameRules rules{.charset = CharacterSet::Full};
  ASSERT_EQ(listing.read(open_d(), true, no_stop(), &rules), 0);
  const auto index_of = [&](const std::string& name) {
    for (std::size_t i = 0; i < listing.size(); ++i) {
      if (listing.name(i) == name) return i;
    }
    ADD_FAILURE() << name;
    return std::size_t{0};
  };
  listing.walk_also(index_of("ab"));
  listing.order_walk();
  EXPECT_EQ(walked_names(listing),
            (std::vector<std::string>{"ab", "l", shared + "z", "z:1", "\xFF_bad"}));
  listing.walk_also(index_of(shared + "x"));
  listing.walk_also(index_of("b.jpg"));
  listing.walk_also(index_of("b.jpg"));
  EXPECT_EQ(walked_names(listing), (std::vector<std::string>{"ab", "b.jpg", "l", shared + "x",
                                                             shared + "z", "z:1", "\xFF_bad"}));
  EXPECT_TRUE(listing.precedes(index_of(shared), index_of(shared + "x")));
  EXPECT_FALSE(listing.precedes(index_of(shared + "x"), index_of(shared)));
}

// A walk of enough entries to be put in order by their keys' bytes takes
// them in byte order as a small one does: names that share their first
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
  std::size_t may = 0;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    EXPECT_EQ(listing.may_rewrite(i), may_rewrite(listing.name(i), rules)) << listing.name(i);
    may += listing.may_rewrite(i);
    listing.walk_also(i);
  }
  EXPECT_GT(may, 0u);
  EXPECT_LT(may, listing.size());
  listing.order_walk();
  EXPECT_EQ(walked_names(listing), std::vector<std::string>(names.begin(), names.end()));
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
