#include "scan/directory_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "support/fixture_tree.h"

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

}  // namespace
}  // namespace glyphmender
