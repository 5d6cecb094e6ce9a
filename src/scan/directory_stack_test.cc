#include "scan/directory_stack.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/fixture_tree.h"

namespace glyphmender {
namespace {

std::size_t open_descriptors() {
  std::size_t count = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return 0;
  while (const dirent* d = readdir(fds)) count += d->d_name[0] != '.';
  closedir(fds);
  return count - 1;  // this listing's own
}

// Under a tiny descriptor limit the stack holds exactly as many directories
// open as its budget allows, the innermost ones: one more would leave no
// room for the directory being read. Back at a directory whose descriptor
// went to deeper levels, the stack opens it again, once, for its entries.
TEST(DirectoryStack, HoldsExactlyItsBudgetOfDescriptors) {
  testing::FixtureTree tree;
  constexpr int kDepth = 12;
  std::string path = tree.path("d0");
  for (int i = 1; i <= kDepth; ++i) path += "/d" + std::to_string(i);
  tree.dir(path.substr(tree.root().size() + 1));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit limit{open_descriptors() + 8, open_descriptors() + 8};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
    WalkPath walk_path;
    DirectoryStack stack(walk_path, no_stop(), {});
    const std::size_t base = open_descriptors();
    if (stack.budget() != 6) _exit(3);  // the limit, less the three open and two in use
    std::string at = tree.path("d0");
    for (int depth = 1; depth <= kDepth; ++depth) {
      walk_path.assign(at);
      int error = 0;
      if (stack.push({}, 0, 0, error) != Admission::Entered) _exit(4);
      const std::size_t held = depth < 6 ? depth : 6;
      if (open_descriptors() != base + held) _exit(10 + depth);
      if (stack.top().listing.fd() < 0) _exit(30 + depth);
      at += "/d" + std::to_string(depth);
    }
    // Back in d2, whose descriptor went to d7 long ago, entering d3 again.
    while (stack.size() > 3) stack.pop();
    if (stack.top().listing.fd() >= 0 || open_descriptors() != base) _exit(5);
    walk_path.assign(tree.path("d0/d1/d2/d3"));
    int error = 0;
    if (stack.push({-1, "d3", false}, 0, 0, error) != Admission::Entered) _exit(6);
    stack.pop();
    if (stack.top().listing.fd() < 0 || open_descriptors() != base + 1) _exit(7);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + the depth where the count went wrong, or a setup step";
}

}  // namespace
}  // namespace glyphmender
