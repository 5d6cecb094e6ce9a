// A collection of realistic size: the run completes and renames what it lists.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

// Builds 400 directories of 500 empty files each, runs the binary over them with the answer yes,
// then runs it again on the same tree. The first run must report every planned rename as done. The
// second must find nothing left, which shows that a name the run has made is not itself taken for
// one that needs a change.
TEST(Scale, TwoHundredThousandEntriesOnePercentRenamed) {
  constexpr int kDirectories = 400;
  constexpr int kFilesPerDirectory = 500;
  FixtureTree tree;
  tree.dir("c");
  int planned = 0;
  for (int d = 0; d < kDirectories; ++d) {
    const std::string dir = tree.path("c/album " + std::to_string(d));
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir_fd, 0);
    for (int f = 0; f < kFilesPerDirectory; ++f) {
      std::string name = "IMG_" + std::to_string(f);
      // The indexes 7, 107, 207, 307 and 407 match, five in each directory, so `planned` ends at
      // 400 * 5 = 2000.
      if (f % 100 == 7) {
        name += ".jpg:large";  // one in a hundred needs a new name
        ++planned;
      } else {
        name += ".jpg";
      }
      const int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0) << name;
      close(fd);
    }
    close(dir_fd);
  }

  RunOptions options = run_options(tree.root(), {"c"}, "y\n");
  RunResult r = run_glyphmender(options);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string count = std::to_string(planned);
  EXPECT_NE(r.out.find(prompt(planned)), std::string::npos);
  EXPECT_TRUE(r.out.ends_with(progress(planned, planned) + kDone));
  // The last match in the last directory.
  EXPECT_TRUE(tree.exists("c/album 399/IMG_407.jpg"));
  EXPECT_FALSE(tree.exists("c/album 399/IMG_407.jpg:large"));

  r = run_glyphmender(options);
  EXPECT_EQ(r.out, kBanner + kNothingToDo);
}

}  // namespace
}  // namespace glyphmender::testing
