/*
 * Checks the scan phase from the joining of one new path up to a whole plan_renames run. The walks
 * use real files made in a fixture tree, while a fake sink keeps the printed text, so a test can
 * compare the listing with the plan that came from the same walk.
 */
#include "scan/plan_renames.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/expected_text.h"
#include "support/fake_sink.h"
#include "support/fixture_tree.h"
#include "support/scripted_calls.h"

namespace glyphmender {
namespace {

TEST(PlanRenames, NewPathKeepsTheDirectoryPart) {
  struct Row {
    const char* path;
    const char* new_name;
    const char* expected;
  };
  // Only "." components right before the last name are dropped: "pics/././a:b" gives "pics/x", but
  // "pics/./sub/a:b" keeps its inner "." and "x/../a:b" its "..".
  const Row rows[] = {
      {"a:b", "a\u02D0b", "a\u02D0b"},
      {"pics/a:b", "x", "pics/x"},
      {"pics/./a:b", "x", "pics/x"},
      {"pics/././a:b", "x", "pics/x"},
      {"pics/./sub/a:b", "x", "pics/./sub/x"},
      {"x/../a:b", "x", "x/../x"},
      {"s:d/x?.png", "x\uFE56.png", "s:d/x\uFE56.png"},
      {"/a:b", "x", "/x"},
      {"/./a:b", "x", "/x"},
      {"/home/u/a:b", "x", "/home/u/x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(renamed_path(row.path, row.new_name), row.expected);
  }
}

TEST(PlanRenames, PrintsAndPlansEachEntryWhoseNameChanges) {
  testing::FixtureTree tree;
  tree.file("p/a.jpg:large");
  tree.file("p/plain.png");
  tree.file("p/s:d/x?.png");
  // "**" also stands for zero levels, so the entries of p itself match as well as those inside
  // s:d.
  const auto compiled = compile_pattern(tree.path("p") + "/**/*");
  ASSERT_TRUE(std::holds_alternative<CompiledPattern>(compiled));
  testing::FakeSink sink;
  OutputChannel out(sink);
  const RenamePlan plan = plan_walk(std::get<CompiledPattern>(compiled), NameRules(), out);
  out.send_buffered();
  const std::string p = tree.path("p");
  const auto pair = [](const std::string& from, const std::string& to) {
    return "\"" + from + "\" \u2192\n\"" + to + "\"\n\n";
  };
  // plain.png keeps its name and prints nothing. The last pair still has "s:d" on its new side: a
  // new path changes the entry's own name, not a directory above it that is planned too.
  EXPECT_EQ(sink.received, pair(p + "/a.jpg:large", p + "/a.jpg") +
                               pair(p + "/s:d", p + "/s\u02D0d") +
                               pair(p + "/s:d/x?.png", p + "/s:d/x\uFE56.png"));
  // An assertion that ends the test, since plan[2] is read below.
  ASSERT_EQ(plan.size(), 3u);
  struct stat st;
  // The old path can still be looked up because planning renames nothing on disk.
  ASSERT_EQ(stat(tree.path("p/s:d").c_str(), &st), 0);
  EXPECT_EQ(plan[2].directory_id, (DirectoryId{st.st_dev, st.st_ino}));
  EXPECT_EQ(plan[2].new_directory_path, p + "/s:d/");
  EXPECT_EQ(plan[2].old_name, "x?.png");
  EXPECT_EQ(plan[2].new_name, "x\uFE56.png");
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(plan[0].directory_id, (DirectoryId{st.st_dev, st.st_ino}));
}

TEST(PlanRenames, UnusableHomeAndMalformedPatternEndTheRun) {
  testing::FakeSink sink;
  OutputChannel out(sink);
  const auto no_home = plan_renames(NameRules(), "", nullptr, out, no_stop());
  ASSERT_TRUE(std::holds_alternative<RunEnd>(no_home));
  EXPECT_EQ(std::get<RunEnd>(no_home).detail, "NotPresent");
  EXPECT_EQ(sink.received, "");  // before the banner
  // Counting from 0, the unclosed "[" of "/p/x[1" is character 4, the position expected below.
  const auto malformed = plan_renames(NameRules(), "/p/x[1", nullptr, out, no_stop());
  ASSERT_TRUE(std::holds_alternative<RunEnd>(malformed));
  EXPECT_EQ(std::get<RunEnd>(malformed).message, "Failed to read glob pattern");
  EXPECT_EQ(std::get<RunEnd>(malformed).detail,
            "PatternError { pos: 4, msg: \"invalid range pattern\" }");
  EXPECT_EQ(sink.received, testing::kBanner);
}

// The look at the base and the walk go through the calls given: a base
// that call says is gone is noted as no directory, and the walk lists it
// through them.
TEST(PlanRenames, LooksAtTheTreeThroughTheCallsGiven) {
  testing::FixtureTree tree;
  tree.file("p/a:b");
  testing::ScriptedCalls calls;
  // The failed look makes is_directory answer false for a directory that exists.
  calls.fail("target_status", 1, ENOENT);
  testing::FakeSink sink;
  OutputChannel out(sink);
  const auto planned = plan_renames(NameRules(), tree.path("p"), nullptr, out, no_stop(), calls);
  out.send_buffered();
  ASSERT_TRUE(std::holds_alternative<RenamePlan>(planned));
  // The note does not end the run: the pattern is still compiled and walked, so the rename of a:b
  // is planned.
  EXPECT_EQ(std::get<RenamePlan>(planned).size(), 1u);
  // Just the start is compared, as the pair for a:b follows the note.
  EXPECT_TRUE(sink.received.starts_with(testing::kBanner +
                                        "Note: " + testing::quoted(tree.path("p")) +
                                        " is not a directory; nothing was scanned.\n"))
      << sink.received;
  EXPECT_GT(calls.count("read_directory"), 0);
}

}  // namespace
}  // namespace glyphmender
