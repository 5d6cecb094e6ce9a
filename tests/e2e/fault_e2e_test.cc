// Faults from outside: the tree changing under the prompt, trees deeper than
// a path can be, a terminal, and a reader that goes away mid-listing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

TEST(Fault, DirectoryRemovedBeforeTheAnswer) {
  FixtureTree tree;
  tree.file("p/d/a:");
  tree.file("p/d/b:");
  tree.file("p/z:");
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.before_answer = [&] {
    ASSERT_EQ(std::system(("rm -rf " + tree.path("p/d")).c_str()), 0);
  };
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.out, kBanner + listed("p/d/a:", "p/d/a\u02D0") + listed("p/d/b:", "p/d/b\u02D0") +
                       listed("p/z:", "p/z\u02D0") + prompt(3) + kNotFound + progress(0, 3) +
                       kNotFound + progress(0, 3) + progress(1, 3) + kDone);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(tree.exists("p/z\u02D0"));
}

TEST(Fault, DirectoryMadeUnreadableBeforeTheAnswer) {
  FixtureTree tree;
  tree.file("p/d/a:", "kept");
  tree.file("p/z:");
  tree.give_to(kNobody, kNobody);
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.unprivileged = true;
  options.before_answer = [&] { tree.chmod("p/d", 0); };
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.out, kBanner + listed("p/d/a:", "p/d/a\u02D0") + listed("p/z:", "p/z\u02D0") +
                       prompt(2) + kDenied + progress(0, 2) + progress(1, 2) + kDone);
  EXPECT_EQ(r.status, 0);
  tree.chmod("p/d", 0755);
  EXPECT_EQ(tree.read("p/d/a:"), "kept");
}

// A rename needs the right to search a directory and write it, not to read
// its listing: one made write-and-search-only at the prompt keeps its pairs.
TEST(Fault, DirectoryMadeWriteAndSearchOnlyBeforeTheAnswerIsStillRenamedIn) {
  FixtureTree tree;
  tree.file("p/d/a:", "a");
  tree.give_to(kNobody, kNobody);
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.unprivileged = true;
  options.before_answer = [&] { tree.chmod("p/d", 0300); };
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.out, kBanner + listed("p/d/a:", "p/d/a\u02D0") + prompt(1) + progress(1, 1) + kDone);
  tree.chmod("p/d", 0755);
  EXPECT_EQ(tree.read("p/d/a\u02D0"), "a");
}

// A chain of directories named "a" below `dir`, `levels` deep, made with
// relative calls because its full path is longer than any call accepts:
// the deepest, open, or -1.
int make_chain(const std::string& dir, int levels) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    const int next = mkdirat(fd, "a", 0755) == 0 ? openat(fd, "a", O_RDONLY | O_DIRECTORY) : -1;
    close(fd);
    fd = next;
  }
  EXPECT_GE(fd, 0);
  return fd;
}

// A tree deeper than a path can be, with few descriptors to hold its
// levels: walked to its end, and an entry there renamed in its directory.
TEST(Fault, TreeDeeperThanAPathCanBeIsWalkedToItsEnd) {
  FixtureTree tree;
  tree.file("p/b:");
  tree.file("p/z:");
  const int bottom = make_chain(tree.path("p"), 2100);  // "/a" 2100 times: past PATH_MAX
  close(openat(bottom, "deep:", O_WRONLY | O_CREAT, 0644));
  const std::string log = tree.path("log");
  RunOptions options = run_options(tree.root(), {"--log", log, "p"}, "y\n");
  options.max_open_files = 64;
  RunResult r = run_glyphmender(options);
  std::string deep = "p";
  for (int i = 0; i < 2100; ++i) deep += "/a";
  EXPECT_EQ(r.out, kBanner + listed(deep + "/deep:", deep + "/deep\u02D0") +
                       listed("p/b:", "p/b\u02D0") + listed("p/z:", "p/z\u02D0") + prompt(3) +
                       progress(1, 3) + progress(2, 3) + progress(3, 3) + kDone);
  EXPECT_EQ(r.status, 0);
  struct stat st;
  EXPECT_EQ(fstatat(bottom, "deep\u02D0", &st, 0), 0);
  // And an undo gives the name back there.
  r = run_glyphmender(run_options(tree.root(), {"--undo", log}, "y\n"));
  EXPECT_TRUE(r.out.ends_with(undo_prompt(3) + undo_progress(1, 3) + undo_progress(2, 3) +
                              undo_progress(3, 3) + kDone))
      << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
  EXPECT_EQ(fstatat(bottom, "deep:", &st, 0), 0);
  close(bottom);
}

TEST(Fault, PromptIsOnTheTerminalBeforeTheAnswerIsRead) {
  FixtureTree tree;
  tree.file("Pictures/collections/a:b");
  const RunResult r = run_on_terminal({}, tree.root(), question(1), "y\n");
  EXPECT_TRUE(r.prompt_seen);
  EXPECT_NE(r.out.find("Done."), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(tree.exists("Pictures/collections/a\u02D0b"));
}

TEST(Fault, ReaderGoingAwayMidListingStopsTheRunBeforeAnyRename) {
  FixtureTree tree;
  // Far more listing than the pipe and one read can hold.
  for (int i = 0; i < 20000; ++i) tree.file("p/file:" + std::to_string(i));
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.close_stdout_after = 4096;
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.err, "glyphmender: failed printing to stdout: Broken pipe (os error 32)\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(tree.exists("p/file:0"));
  EXPECT_TRUE(tree.exists("p/file:19999"));
}

}  // namespace
}  // namespace glyphmender::testing
