// Standard output that is closed, a broken pipe or non-blocking, and a
// question whose answer cannot be read: each ends the run at once, by the
// rule for its failure, and never waits.

#include <gtest/gtest.h>
#include <signal.h>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

TEST(Output, ClosedStandardOutputChangesNothingButTheScreen) {
  FixtureTree tree;
  tree.file("Pictures/collections/a:b");
  RunOptions options;
  options.home = tree.root();
  options.input = "y";
  options.stdout_mode = Stdout::Closed;
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(tree.exists("Pictures/collections/a\u02D0b"));
}

TEST(Output, BrokenPipeStopsAtTheSecondMessage) {
  FixtureTree tree;
  tree.file("Pictures/collections/a:b");
  RunOptions options;
  options.home = tree.root();
  options.input = "y";
  options.stdout_mode = Stdout::BrokenPipe;
  RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.err, "glyphmender: failed printing to stdout: Broken pipe (os error 32)\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(tree.exists("Pictures/collections/a:b"));

  // Even an empty plan has a second message.
  std::remove(tree.path("Pictures/collections/a:b").c_str());
  r = run_glyphmender(options);
  EXPECT_EQ(r.err, "glyphmender: failed printing to stdout: Broken pipe (os error 32)\n");
  EXPECT_EQ(r.status, 101);
}

TEST(Output, BrokenPipeWithOneMessageKeepsItsStatus) {
  struct Row {
    std::vector<std::string> args;
    int status;
  };
  const Row rows[] = {{{"--help"}, 0}, {{"a", "b"}, 1}, {{"-f", "-m"}, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0]);
    RunOptions options;
    options.args = row.args;
    options.stdout_mode = Stdout::BrokenPipe;
    const RunResult r = run_glyphmender(options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, row.status);
  }
}

// A write that would wait is the failure "Resource temporarily
// unavailable" on a non-blocking standard output, never a wait.
TEST(Output, NonBlockingStandardOutputThatFillsIsAFatalStop) {
  FixtureTree tree;
  for (int i = 0; i < 3000; ++i) tree.file("p/f:" + std::to_string(i));
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.stdout_mode = Stdout::Unread;
  options.nonblocking_stdout = true;
  bool ended = false;
  options.while_unread = [&](pid_t pid, int) {
    ended = ends_within(pid, 10000);
    if (!ended) kill(pid, SIGKILL);
  };
  const RunResult r = run_glyphmender(options);
  EXPECT_TRUE(ended) << "still waiting on a full non-blocking pipe";
  EXPECT_EQ(r.err,
            "glyphmender: failed printing to stdout: Resource temporarily unavailable (os "
            "error 11)\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(tree.exists("p/f:0"));
}

// The answer's read fails at once where it cannot wait: on an empty
// non-blocking standard input (EAGAIN), and on the terminal of a job in an
// orphaned background group (EIO).
TEST(Output, AnAnswerThatCannotBeWaitedForIsAnIoError) {
  FixtureTree tree;
  tree.file("p/a:");
  RunOptions options = run_options(tree.root(), {"p"}, "");
  options.stdin_mode = Stdin::OpenEmpty;
  options.nonblocking_stdin = true;
  bool ended = false;
  options.on_output = [&, asked = false](pid_t pid, const std::string& out) mutable {
    if (asked || !out.ends_with(prompt(1))) return;
    asked = true;
    ended = ends_within(pid, 10000);
    if (!ended) kill(pid, SIGKILL);
  };
  RunResult r = run_glyphmender(options);
  EXPECT_TRUE(ended) << "still waiting on an empty non-blocking input";
  EXPECT_EQ(r.err,
            "glyphmender: i/o error: Os { code: 11, kind: WouldBlock, message: \"Resource "
            "temporarily unavailable\" }\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(tree.exists("p/a:"));

  r = run_in_orphaned_group(run_options(tree.root(), {"p"}, ""));
  EXPECT_EQ(r.err,
            "glyphmender: i/o error: Os { code: 5, kind: Other, message: \"Input/output error\" "
            "}\n");
  EXPECT_EQ(r.status, 101) << "-1: still waiting after ten seconds";
  EXPECT_TRUE(tree.exists("p/a:"));
}

}  // namespace
}  // namespace glyphmender::testing
