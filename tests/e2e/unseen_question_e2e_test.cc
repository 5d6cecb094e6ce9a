// When the keyboard answers but the listing goes to a pager or a file, the
// question is asked again on the terminal and only a yes goes ahead: a
// pager's space, an Enter or end of input rename nothing.

#include <gtest/gtest.h>

#include <string>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

const std::string kTerminalQuestion = "Clean 1 files? (y/N) ";

TEST(UnseenQuestion, OnlyYesGoesAheadWhenTheListingGoesElsewhere) {
  struct Row {
    const char* name;
    std::string keys;
    bool renames;
  };
  const Row rows[] = {
      {"a pager's space", " \n", false},
      {"Enter", "\n", false},
      {"end of input", "\x04", false},
      {"n", "n\n", false},
      {"y", "y\n", true},
      {"Yes", "Yes\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FixtureTree tree;
    tree.file("p/a:", "a");
    RunOptions options = run_options(tree.root(), {"p"}, "");
    const RunResult r = run_with_keyboard_only(options, kTerminalQuestion, row.keys);
    EXPECT_TRUE(r.prompt_seen) << r.screen;
    EXPECT_TRUE(r.screen.starts_with(kTerminalQuestion)) << r.screen;
    const std::string asked = kBanner + listed("p/a:", "p/a\u02D0") + prompt(1);
    EXPECT_EQ(r.out, row.renames ? asked + progress(1, 1) + kDone : asked);
    EXPECT_EQ(r.status, row.renames ? 0 : 1);
    EXPECT_EQ(tree.exists("p/a\u02D0"), row.renames);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace glyphmender::testing
