// Standard output that is closed or a broken pipe.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace glyphmender::testing
