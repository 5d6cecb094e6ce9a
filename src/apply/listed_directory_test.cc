#include "apply/listed_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "support/model_directory.h"

namespace glyphmender {
namespace {

using testing::ModelDirectory;

// A rename needs search and write rights on its directory, not the right
// to read the listing: the directory is opened as a path only.
TEST(ListedDirectory, OpensAsAPathOnly) {
  ModelDirectory model;
  ListedDirectory directory(model);
  ASSERT_EQ(directory.open("d", {ModelDirectory::kDevice, 1}), 0);
  EXPECT_EQ(model.last_open_directory_flags & (O_PATH | O_ACCMODE), O_PATH);
  EXPECT_EQ(directory.open("d", {ModelDirectory::kDevice, 2}), ENOENT);
}

}  // namespace
}  // namespace glyphmender
