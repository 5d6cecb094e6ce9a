#include "apply/undo_plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/expected_text.h"
#include "support/fake_sink.h"
#include "support/fixture_tree.h"
#include "support/scripted_calls.h"

namespace glyphmender {
namespace {

using testing::FakeSink;
using testing::FixtureTree;
using testing::listed;
using testing::quoted;
using testing::ScriptedCalls;
using testing::undo_banner;

// A record of one run in the tree's root, started at `time`, with these
// renames made.
std::string record(const FixtureTree& tree, const std::vector<std::string>& pairs,
                   const std::string& time = "2026-12-20T14:03:11Z") {
  std::string text = "# glyphmender run in " + quoted(tree.root()) + " at " + time + "\n";
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    text += "renamed " + quoted(pairs[i]) + " \u2192 " + quoted(pairs[i + 1]) + "\n";
  }
  return text;
}

struct Planned {
  std::string out;
  std::size_t pairs = 0;
};

Planned plan(const FixtureTree& tree, const std::string& text, ClaimJournal& journal,
             SystemCalls& sys = real_system_calls()) {
  tree.file("record", text);
  FakeSink sink;
  OutputChannel out(sink);
  auto planned = plan_undo(tree.path("record"), out, no_stop(), journal, sys);
  out.send_buffered();
  EXPECT_TRUE(std::holds_alternative<RenamePlan>(planned)) << sink.received;
  Planned result{sink.received, 0};
  if (auto* p = std::get_if<RenamePlan>(&planned)) result.pairs = p->size();
  return result;
}

Planned plan(const FixtureTree& tree, const std::string& text) {
  NoClaimJournal none;
  return plan(tree, text, none);
}

std::string cannot(const std::string& from, const std::string& to, const std::string& why) {
  return "Cannot undo " + quoted(from) + " \u2192 " + quoted(to) + ": " + why + "\n";
}

const std::string kTaken = "Os { code: 17, kind: AlreadyExists, message: \"File exists\" }";
const std::string kMissing =
    "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }";

// a -> b, then b -> c; the user has made a new b since. The later pair is
// refused, so b is not the entry the earlier pair renamed: refused too.
TEST(PlanUndo, APairWhoseLaterRenameStaysIsRefused) {
  FixtureTree tree;
  tree.file("p/c", "entry");
  tree.file("p/b", "the user's");
  const std::string p = tree.path("p") + "/";
  const Planned planned = plan(tree, record(tree, {"p/a", "p/b", "p/b", "p/c"}));
  EXPECT_EQ(planned.out,
            undo_banner(tree.path("record")) + cannot(p + "c", p + "b", kTaken) +
                cannot(p + "b", p + "a", "a later rename of this entry was not undone"));
  EXPECT_EQ(planned.pairs, 0u);
}

// An undo of an undo: each pair sees what the pairs planned before it
// leave in their directory.
TEST(PlanUndo, EachPairSeesTheNamesThePairsBeforeItLeave) {
  FixtureTree tree;
  tree.file("p/x", "entry");
  const std::string p = tree.path("p") + "/";
  const std::string text = record(tree, {"p/x", "p/y"}) +
                           "# glyphmender run in \"/\" at 2026-12-20T15:00:00Z\n" + "renamed " +
                           quoted(p + "y") + " \u2192 " + quoted(p + "x") + "\n";
  const Planned planned = plan(tree, text);
  EXPECT_EQ(planned.out,
            undo_banner(tree.path("record")) + listed(p + "x", p + "y") + listed(p + "y", p + "x"));
  EXPECT_EQ(planned.pairs, 2u);
}

// A directory whose names cannot be read (search and write rights alone):
// each pair is checked by a status query of its two names instead, and
// still sees the pairs planned before it.
TEST(PlanUndo, ADirectoryThatCannotBeListedIsCheckedNameByName) {
  FixtureTree tree;
  tree.file("p/q");
  tree.file("p/b\u02D0");
  tree.file("p/c\u02D0");
  tree.file("p/c:", "the user's");
  const std::string p = tree.path("p") + "/";
  const std::string text =
      record(tree, {"p/m:", "p/m\u02D0", "p/a:", "p/a\u02D0", "p/b:", "p/b\u02D0",
                    "p/c:", "p/c\u02D0", "p/a\u02D0", "p/q"});
  ScriptedCalls sys;
  sys.fail("list", 1, EACCES);
  NoClaimJournal none;
  const Planned planned = plan(tree, text, none, sys);
  EXPECT_EQ(planned.out, undo_banner(tree.path("record")) + listed(p + "q", p + "a\u02D0") +
                             cannot(p + "c\u02D0", p + "c:", kTaken) +
                             listed(p + "b\u02D0", p + "b:") + listed(p + "a\u02D0", p + "a:") +
                             cannot(p + "m\u02D0", p + "m:", kMissing));
  EXPECT_EQ(planned.pairs, 3u);
  EXPECT_EQ(sys.count("list"), 1);
  EXPECT_GT(sys.count("status"), 0);
}

// A directory on a recorded path swapped for a link since the run turns
// the path elsewhere: refused. A link that was there before the run was
// followed by the run itself, and is followed again.
TEST(PlanUndo, ALinkMadeOnAPathSinceTheRunIsNotFollowed) {
  FixtureTree tree;
  tree.file("p/other/a\u02D0");
  tree.link("p/d", tree.path("p/other"));
  const std::string d = tree.path("p/d") + "/";
  const Planned later = plan(tree, record(tree, {"p/d/a:", "p/d/a\u02D0"}, "2020-01-01T00:00:00Z"));
  EXPECT_EQ(later.out, undo_banner(tree.path("record")) +
                           cannot(d + "a\u02D0", d + "a:",
                                  "a symbolic link on its path, " + quoted(tree.path("p/d")) +
                                      ", was made after the run"));
  EXPECT_EQ(later.pairs, 0u);
  const Planned earlier =
      plan(tree, record(tree, {"p/d/a:", "p/d/a\u02D0"}, "2099-01-01T00:00:00Z"));
  EXPECT_EQ(earlier.out, undo_banner(tree.path("record")) + listed(d + "a\u02D0", d + "a:"));
  // Two runs in one record, the link made between them: each pair is
  // judged by its own run's start, though one directory serves both.
  tree.file("p/other/b\u02D0");
  const Planned both =
      plan(tree, record(tree, {"p/d/a:", "p/d/a\u02D0"}, "2020-01-01T00:00:00Z") +
                     record(tree, {"p/d/b:", "p/d/b\u02D0"}, "2099-01-01T00:00:00Z"));
  EXPECT_EQ(both.out, undo_banner(tree.path("record")) + listed(d + "b\u02D0", d + "b:") +
                          cannot(d + "a\u02D0", d + "a:",
                                 "a symbolic link on its path, " + quoted(tree.path("p/d")) +
                                     ", was made after the run"));
  EXPECT_EQ(both.pairs, 1u);
}

// A killed undo's link claim leaves two links of the entry, at the name
// and at the old name: no clash either, the rename back finishes it.
TEST(PlanUndo, TwoLinksOfTheEntryAtTheOldNameAreNoClash) {
  FixtureTree tree;
  tree.file("p/a\u02D0", "entry");
  ASSERT_EQ(link(tree.path("p/a\u02D0").c_str(), tree.path("p/a:").c_str()), 0);
  tree.file("p/b\u02D0", "entry");
  tree.file("p/b:", "another file");
  const std::string p = tree.path("p") + "/";
  const Planned planned = plan(tree, record(tree, {"p/a:", "p/a\u02D0", "p/b:", "p/b\u02D0"}));
  EXPECT_EQ(planned.out, undo_banner(tree.path("record")) +
                             cannot(p + "b\u02D0", p + "b:", kTaken) +
                             listed(p + "a\u02D0", p + "a:"));
  EXPECT_EQ(planned.pairs, 1u);
}

// What a killed run left at the old name, its placeholder, is no reason to
// refuse: the rename back finishes that claim.
TEST(PlanUndo, APlaceholderAtTheOldNameIsNoClash) {
  struct KnowsA : ClaimJournal {
    std::optional<std::int64_t> note(int, dev_t, std::string_view) override { return {}; }
    void clear() override {}
    bool take_leftover(int, std::string_view, const NameStatus&) override { return false; }
    bool holds_leftover(int, std::string_view name, const NameStatus&) override {
      return name == "a";
    }
  };
  FixtureTree tree;
  tree.file("p/a");
  tree.file("p/a\u02D0", "entry");
  const std::string p = tree.path("p") + "/";
  const std::string text = record(tree, {"p/a", "p/a\u02D0"});
  KnowsA journal;
  EXPECT_EQ(plan(tree, text, journal).pairs, 1u);
  EXPECT_EQ(plan(tree, text).out,
            undo_banner(tree.path("record")) + cannot(p + "a\u02D0", p + "a", kTaken));
}

}  // namespace
}  // namespace glyphmender
