#include "scan/directory_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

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
