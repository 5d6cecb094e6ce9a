// When the keyboard answers but the listing goes to a pager or a file, the
// question is asked again on the terminal, for a word, once no pager holds
// the terminal, and only "yes" goes ahead: a pager's keys, an Enter or end of
// input rename nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

const std::string kTerminalQuestion = "Clean 1 files? Type yes to go ahead: ";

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
      {"a word that is no yes", "yeah\n", false},
      {"y", "y\n", true},
      {"Yes", "Yes\n", true},
      {"yes", "yes\n", true},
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

// The listing goes to a pager on the terminal the answer comes from: while
// another program holds the terminal in raw mode the question waits, and a
// pager's "y", space or Enter answers nothing; once the terminal is itself
// again, the question asks for a word, and only "yes" (or "y") goes ahead.
TEST(UnseenQuestion, APagersKeysNeverAnswer) {
  FixtureTree tree;
  tree.file("p/a:b", "a");
  for (const auto& [typed, renamed] :
       std::vector<std::pair<std::string, bool>>{{"yes\n", true},
                                                 {"YES\n", true},
                                                 {"y\n", true},
                                                 {"\n", false},
                                                 {"no\n", false},
                                                 {"yess\n", false}}) {
    SCOPED_TRACE(typed);
    tree.file("p/a:b", "a");
    if (tree.exists("p/a\u02D0b")) std::filesystem::remove(tree.path("p/a\u02D0b"));
    RunOptions options = run_options(tree.root(), {"p"}, "");
    const RunResult r = run_behind_a_pager(options, "y \ny", typed);
    EXPECT_NE(r.screen.find("Clean 1 files? Type yes to go ahead: "), std::string::npos)
        << r.screen;
    EXPECT_EQ(r.status, renamed ? 0 : 1) << r.screen;
    EXPECT_EQ(tree.exists("p/a\u02D0b"), renamed);
  }
}

// A pager that takes the terminal after the question was asked (as `less`
// does a moment after it starts) gets its own keys, whenever it starts and
// whatever a key: "y" alone in raw mode never answers, nothing is renamed
// while it holds the terminal, and once it gives the terminal back the
// question is asked again there, and "yes" renames.
TEST(UnseenQuestion, APagerThatStartsLateGetsItsOwnKeys) {
  for (const int delay : {0, 100, 300}) {
    for (const char* key : {"y", "Y", "y\r"}) {
      SCOPED_TRACE("raw after " + std::to_string(delay) + " ms, then " + quoted(key));
      FixtureTree tree;
      tree.file("p/a:", "a");
      RunOptions options = run_options(tree.root(), {"p"}, "");
      bool renamed_while_held = true;
      const RunResult r = run_with_late_pager(
          options, delay, key, [&] { renamed_while_held = tree.exists("p/a\u02D0"); }, "yes\n");
      EXPECT_FALSE(renamed_while_held);
      EXPECT_TRUE(r.prompt_seen) << r.screen;
      EXPECT_EQ(r.status, 0) << r.screen;
      EXPECT_TRUE(tree.exists("p/a\u02D0"));
    }
  }
}

}  // namespace
}  // namespace glyphmender::testing
