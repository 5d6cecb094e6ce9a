#include "system/system_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/fixture_tree.h"

namespace glyphmender {
namespace {

// Real leases, and the SIGIO that tells their break, held back as a run
// holds it.
class LeaseBreaks : public ::testing::Test {
 protected:
  void SetUp() override {
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &io, &mask_before_), 0);
  }
  void TearDown() override {
    // Whatever is still pending is taken before SIGIO is let in again.
    (void)sys_.lease_broken(-1);
    sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
  }
  int open_file(const char* name) const {
    return open(tree_.path(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  }
  // Another program opens the file, which waits for the lease's end; the
  // call returns once the break has been signalled.
  // `held` is the leased descriptor, which the child must not keep open.
  pid_t open_elsewhere(const char* name, int held) const {
    const std::string path = tree_.path(name);
    const pid_t child = fork();
    if (child == 0) {
      close(held);
      _exit(open(path.c_str(), O_RDONLY) >= 0 ? 0 : 1);
    }
    for (int i = 0; i < 1000 && !io_pending(); ++i) usleep(10'000);
    return child;
  }
  static bool io_pending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGIO) == 1;
  }
  static void reap(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  SystemCalls& sys_ = real_system_calls();
  testing::FixtureTree tree_;

 private:
  sigset_t mask_before_ = {};
};

TEST_F(LeaseBreaks, AnEarlierLeasesBreakIsNotTakenForALaterOneOnTheSameDescriptor) {
  const int first = open_file("first");
  ASSERT_GE(first, 0);
  const int lease = sys_.take_write_lease(first);
  if (lease == EINVAL || lease == ENOSYS)
    GTEST_SKIP() << "no leases where the fixture lives: " << lease;
  ASSERT_EQ(lease, 0);
  const pid_t breaker = open_elsewhere("first", first);
  ASSERT_TRUE(io_pending()) << "the first lease's break was never signalled";
  // The run moves on without asking, as after a rename that went ahead:
  // the break stays pending, naming the descriptor's number.
  ASSERT_EQ(close(first), 0);
  reap(breaker);

  int second = open_file("second");
  ASSERT_GE(second, 0);
  if (second != first) {
    ASSERT_EQ(dup2(second, first), first);
    close(second);
    second = first;
  }
  ASSERT_EQ(sys_.take_write_lease(second), 0);
  EXPECT_FALSE(sys_.lease_broken(second));

  // Its own break is seen.
  const pid_t opener = open_elsewhere("second", second);
  EXPECT_TRUE(sys_.lease_broken(second));
  close(second);
  reap(opener);
}

// The mount table's fifth field, its space, tab, line break and backslash
// written as octal escapes; a line of another form refuses the table.
TEST(MountPoints, ReadsEachMountPointOfTheTable) {
  const std::string table =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 0:35 / /mnt/my\\040pics\\011and\\134more rw - tmpfs tmpfs rw\n"
      "41 22 0:36 /sub /home/a\\012b rw master:2 - ext4 /dev/sdb1 rw\n";
  std::vector<std::string> points;
  ASSERT_TRUE(mount_points_of(table, points));
  EXPECT_EQ(points, (std::vector<std::string>{"/", "/mnt/my pics\tand\\more", "/home/a\nb"}));
  EXPECT_FALSE(mount_points_of("22 1 8:1 /\n", points));
  EXPECT_FALSE(mount_points_of("22 1 8:1 / relative rw\n", points));
  std::vector<std::string> here;
  EXPECT_EQ(real_system_calls().mount_points(here), 0);
  EXPECT_TRUE(std::all_of(here.begin(), here.end(),
                          [](const std::string& point) { return point.starts_with('/'); }));
}

}  // namespace
}  // namespace glyphmender
