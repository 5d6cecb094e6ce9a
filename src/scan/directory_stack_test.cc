#include "scan/directory_stack.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/fixture_tree.h"
#include "support/scripted_calls.h"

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

// A chain d0/d1/... `depth` levels below d0 in the tree; its path.
std::string deep_chain(testing::FixtureTree& tree, int depth) {
  std::string path = tree.path("d0");
  for (int i = 1; i <= depth; ++i) path += "/d" + std::to_string(i);
  tree.dir(path.substr(tree.root().size() + 1));
  return path;
}

// Runs `body` in a child process whose descriptor limit leaves the stack a
// budget of six; the child's exit status, which `body` returns.
int with_budget_of_six(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const rlimit limit{open_descriptors() + 8, open_descriptors() + 8};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Under a tiny descriptor limit the stack holds exactly as many directories
// open as its budget allows, the innermost ones: one more would leave no
// room for the directory being read. Back at a directory whose descriptor
// went to deeper levels, the stack opens it again, once, for its entries.
TEST(DirectoryStack, HoldsExactlyItsBudgetOfDescriptors) {
  testing::FixtureTree tree;
  constexpr int kDepth = 12;
  deep_chain(tree, kDepth);
  const int status = with_budget_of_six([&] {
    WalkPath walk_path;
    DirectoryStack stack(walk_path, no_stop(), {});
    const std::size_t base = open_descriptors();
    if (stack.budget() != 6) return 3;  // the limit, less the three open and two in use
    std::string at = tree.path("d0");
    for (int depth = 1; depth <= kDepth; ++depth) {
      walk_path.assign(at);
      int error = 0;
      if (stack.push({}, 0, 0, error) != Admission::Entered) return 4;
      const std::size_t held = depth < 6 ? depth : 6;
      if (open_descriptors() != base + held) return 10 + depth;
      if (stack.top().listing.fd() < 0) return 30 + depth;
      at += "/d" + std::to_string(depth);
    }
    // Back in d2, whose descriptor went to d7 long ago, entering d3 again.
    while (stack.size() > 3) stack.pop();
    if (stack.top().listing.fd() >= 0 || open_descriptors() != base) return 5;
    walk_path.assign(tree.path("d0/d1/d2/d3"));
    int error = 0;
    if (stack.push({-1, "d3", false}, 0, 0, error) != Admission::Entered) return 6;
    stack.pop();
    if (stack.top().listing.fd() < 0 || open_descriptors() != base + 1) return 7;
    return 0;
  });
  EXPECT_EQ(status, 0) << "10 + the depth where the count went wrong, or a setup step";
}

// A directory opened again that is no longer the one listed (another
// program moved it away and made a new one at its path in between) is not
// held: its entries are opened by their paths, each on its own.
TEST(DirectoryStack, ADirectoryOpenedAgainIsHeldOnlyWhenItIsTheOneListed) {
  testing::FixtureTree tree;
  constexpr int kDepth = 12;
  deep_chain(tree, kDepth);
  const int status = with_budget_of_six([&] {
    testing::ScriptedCalls sys;
    WalkPath walk_path;
    DirectoryStack stack(walk_path, no_stop(), {true, &sys});
    std::string at = tree.path("d0");
    for (int depth = 1; depth <= kDepth; ++depth) {
      walk_path.assign(at);
      int error = 0;
      if (stack.push({}, 0, 0, error) != Admission::Entered) return 4;
      at += "/d" + std::to_string(depth);
    }
    while (stack.size() > 3) stack.pop();
    // Right before d2 is opened again, it is swapped for a new d2 with a d3.
    sys.before("open_directory", sys.count("open_directory") + 1, [&] {
      if (rename(tree.path("d0/d1/d2").c_str(), tree.path("d0/d1/old").c_str()) != 0) _exit(8);
      tree.dir("d0/d1/d2/d3");
    });
    walk_path.assign(tree.path("d0/d1/d2/d3"));
    int error = 0;
    if (stack.push({-1, "d3", false}, 0, 0, error) != Admission::Entered) return 6;
    if (sys.count("open_directory") == 0) return 9;
    stack.pop();
    return stack.top().listing.fd() < 0 ? 0 : 7;
  });
  EXPECT_EQ(status, 0) << "the step that went wrong";
}

}  // namespace
}  // namespace glyphmender
