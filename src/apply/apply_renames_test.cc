/*
 * Runs apply_renames against real files in a fixture tree and checks both the text that reaches a
 * fake sink and what is left on disk. Each test builds a plan by hand, with directory ids taken
 * from stat, and passes a journal that keeps no notes and a stop token meant never to fire. The
 * output channel buffers, so the first two tests send what remains before they read the sink.
 */
#include "apply/apply_renames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/expected_text.h"
#include "support/fake_sink.h"
#include "support/fixture_tree.h"

namespace glyphmender {
namespace {

using testing::FakeSink;
using testing::FixtureTree;

DirectoryId id_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return {st.st_dev, st.st_ino};
}

using testing::kDone;
using testing::kExists;
using testing::kNotFound;
using testing::progress;

TEST(ApplyRenames, ReportsEachFailureAndCountsOnlySuccesses) {
  FixtureTree tree;
  tree.file("d/a:", "a");
  tree.file("d/b:", "b");
  tree.file("d/b\u02D0", "taken");
  tree.file("d/c:", "c");
  tree.dir("other");
  // The slash belongs to the path: apply_renames joins directory and name without adding one.
  const std::string d = tree.path("d") + "/";
  const DirectoryId listed = id_of(tree.path("d"));
  RenamePlan plan;
  const auto add = [&](const std::string& from, const std::string& to, DirectoryId id) {
    plan.add(d, id, from, to);
  };
  add("a:", "a\u02D0", listed);
  add("b:", "b\u02D0", listed);                     // taken: refused
  add("gone:", "gone\u02D0", listed);               // vanished: not found
  // The id of "other" does not match the directory at d, so "c:" must stay although it exists
  // there.
  add("c:", "c\u02D0", id_of(tree.path("other")));  // listed elsewhere: not found
  FakeSink sink;
  OutputChannel out(sink);
  NoClaimJournal journal;
  EXPECT_FALSE(end_of(apply_renames(plan, out, no_stop(), journal)));
  out.send_buffered();
  // Failed pairs report progress too, but the count stays at 1 after the first success.
  EXPECT_EQ(sink.received, progress(1, 4) + kExists + progress(1, 4) + kNotFound + progress(1, 4) +
                               kNotFound + progress(1, 4) + kDone);
  EXPECT_EQ(tree.read("d/a\u02D0"), "a");
  EXPECT_EQ(tree.read("d/b:"), "b");
  EXPECT_EQ(tree.read("d/b\u02D0"), "taken");
  EXPECT_EQ(tree.read("d/c:"), "c");
}

// A progress report starts with one piece, "\rCleaning ", so a burst sent
// because the buffer is full never ends between its carriage return and
// its word.
TEST(ApplyRenames, ProgressBurstsEndOnlyBetweenWholePieces) {
  FixtureTree tree;
  tree.dir("d");
  const std::string d = tree.path("d") + "/";
  const DirectoryId listed = id_of(tree.path("d"));
  RenamePlan plan;
  // The reports come to 5292 bytes: 300 times 15 fixed ones, plus 792 digits of the running count.
  for (int i = 0; i < 300; ++i) {
    const std::string name = std::to_string(i);
    tree.file("d/" + name + ":");
    plan.add(d, listed, name + ":", name + "\u02D0");
  }
  FakeSink sink;
  OutputChannel out(sink);
  NoClaimJournal journal;
  EXPECT_FALSE(end_of(apply_renames(plan, out, no_stop(), journal)));
  out.send_buffered();
  // Without several writes the loop below would check no burst sent mid-run.
  ASSERT_GT(sink.writes.size(), 2u);
  for (const std::string& write : sink.writes) {
    EXPECT_FALSE(write.ends_with("\r") || write.ends_with("\rCleaning")) << write;
  }
  EXPECT_TRUE(sink.received.ends_with(progress(300, 300) + kDone));
}

TEST(ApplyRenames, EmptyPlanOnlySaysDone) {
  FakeSink sink;
  OutputChannel out(sink);
  NoClaimJournal journal;
  EXPECT_FALSE(end_of(apply_renames(RenamePlan(), out, no_stop(), journal)));
  EXPECT_EQ(sink.received, kDone);
}

}  // namespace
}  // namespace glyphmender
