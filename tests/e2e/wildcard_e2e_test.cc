// Base directory texts with wildcards, and the fatal stop for malformed ones.

#include <gtest/gtest.h>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

// The fixture root serves as both home and working directory, so a relative base resolves inside
// the tree and the listing shows relative paths. The default answer "n" ends the run at the prompt
// with nothing renamed.
RunResult run_in(const FixtureTree& tree, const std::string& base,
                 const std::string& answer = "n") {
  RunOptions options;
  options.home = tree.root();
  options.cwd = tree.root();
  options.args = {base};
  options.input = answer;
  return run_glyphmender(options);
}

// As a pattern, "pics[1]" is a set holding only "1", so it reaches pics1 and not the folder
// spelled that way. The note's "[[]" is a set holding only "[", after which "1]" is plain text.
TEST(Wildcard, SetMatchesNamesNotTheLiteralText) {
  FixtureTree tree;
  tree.file("pics1/a:");
  tree.file("pics[1]/b:");
  const RunResult r = run_in(tree, "pics[1]");
  EXPECT_EQ(r.out, kBanner + pattern_note("pics[1]", "pics[[]1]") +
                       listed("pics1/a:", "pics1/a\u02D0") + prompt(1));
}

// A folder whose name reads as a pattern: the run says how to reach it, and
// that form does; nothing is said when no such folder exists or the text
// holds no wildcard.
TEST(Wildcard, BaseThatNamesAFolderLiterallyGetsANoteWithItsEscapedForm) {
  // "[2023]" stands for one character out of 2, 0 and 3, hence "2 Japan". "[1999]" could only
  // match "1 Japan" or "9 Japan", and no folder bears its literal text either, so that row gets
  // neither listing nor note.
  FixtureTree tree;
  tree.file("photos/2 Japan/a:");
  tree.file("photos/[2023] Japan/b:");
  tree.file("photos/*?/c:");
  struct Row {
    std::string base;
    std::string out;
  };
  const Row rows[] = {
      {"photos/[2023] Japan",
       kBanner + pattern_note("photos/[2023] Japan", "photos/[[]2023] Japan") +
           listed("photos/2 Japan/a:", "photos/2 Japan/a\u02D0") + prompt(1)},
      {"photos/[[]2023] Japan",
       kBanner + listed("photos/[2023] Japan/b:", "photos/[2023] Japan/b\u02D0") + prompt(1)},
      {"photos/*?", kBanner + pattern_note("photos/*?", "photos/[*][?]") +
                        listed("photos/*?/c:", "photos/*?/c\u02D0") +
                        listed("photos/2 Japan/a:", "photos/2 Japan/a\u02D0") +
                        listed("photos/[2023] Japan/b:", "photos/[2023] Japan/b\u02D0") +
                        prompt(3)},
      {"photos/[*][?]", kBanner + listed("photos/*?/c:", "photos/*?/c\u02D0") + prompt(1)},
      {"photos/[1999] Japan", kBanner + kNothingToDo},
      {"photos/2 Japan",
       kBanner + listed("photos/2 Japan/a:", "photos/2 Japan/a\u02D0") + prompt(1)},
  };
  // The rows share one tree, which works because the default answer leaves every name as it was
  // for the next row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    EXPECT_EQ(run_in(tree, row.base).out, row.out);
  }
}

TEST(Wildcard, QuestionMarksWalkEachMatchInByteOrder) {
  FixtureTree tree;
  tree.file("photos/2020/b:");
  // Here "a:" is a directory, so it is listed before the entry inside it, whose new path still
  // shows the parent's old name.
  tree.file("photos/2019/a:/c:");
  tree.file("photos/201/no:");
  tree.file("photos/20123/no:");
  tree.file("photos/20x\u00e9/d:");  // two characters, three bytes
  tree.file("photos/20ab");          // a match that is no directory
  const RunResult r = run_in(tree, "photos/20??");
  // Each "?" takes exactly one character: 201 is too short and 20123 too long.
  EXPECT_EQ(r.out, kBanner + listed("photos/2019/a:", "photos/2019/a\u02D0") +
                       listed("photos/2019/a:/c:", "photos/2019/a:/c\u02D0") +
                       listed("photos/2020/b:", "photos/2020/b\u02D0") +
                       listed("photos/20x\u00e9/d:", "photos/20x\u00e9/d\u02D0") + prompt(4));
}

TEST(Wildcard, MatchingIsCaseSensitive) {
  FixtureTree tree;
  tree.file("pics/a:");
  const RunResult r = run_in(tree, "Pi?s");
  EXPECT_EQ(r.out, kBanner + kNothingToDo);
  // A pattern that matches nothing is not a failure.
  EXPECT_EQ(r.status, 0);
}

TEST(Wildcard, RegularFileOnTheWayListsNothing) {
  FixtureTree tree;
  tree.file("notes.txt", "text");
  const RunResult r = run_in(tree, "notes.txt/x*");
  EXPECT_EQ(r.out, kBanner + kNothingToDo);
  EXPECT_EQ(r.err, "");
}

TEST(Wildcard, LeadingDotWalksParentAndSelfFirst) {
  FixtureTree tree;
  tree.file("x/.h/a:");
  tree.file("x/n:");
  const RunResult r = run_in(tree, "x/.*");
  // ".*" matches "..", "." and ".h", so the two files are reached 2 + 2 + 1 = 5 times. The new
  // path of "x/./n:" loses its "./", while a dot further up the path stays.
  EXPECT_EQ(r.out, kBanner + listed("x/../x/.h/a:", "x/../x/.h/a\u02D0") +
                       listed("x/../x/n:", "x/../x/n\u02D0") +
                       listed("x/./.h/a:", "x/./.h/a\u02D0") + listed("x/./n:", "x/n\u02D0") +
                       listed("x/.h/a:", "x/.h/a\u02D0") + prompt(5));
}

// The name \xFF is not valid UTF-8, so even "*" passes it over and its "b:" goes unlisted.
TEST(Wildcard, StarMatchesHiddenNamesAndStopsAtUnicodeLessOnes) {
  FixtureTree tree;
  tree.file("p/.hidden/a:");
  tree.file("p/\xFF/b:");
  tree.file("p/v/c:");
  const RunResult r = run_in(tree, "p/*");
  EXPECT_EQ(r.out, kBanner + listed("p/.hidden/a:", "p/.hidden/a\u02D0") +
                       listed("p/v/c:", "p/v/c\u02D0") + prompt(2));
}

TEST(Wildcard, RecursiveBaseYieldsAnEntryOncePerWay) {
  FixtureTree tree;
  tree.file("a/b/f:");
  tree.file("a/b/b/h:");
  tree.file("a/c/b/g:");
  const RunResult r = run_in(tree, "a/**/b", "y");
  // "**" also matches no directory at all, so the bases are a/b, a/b/b and a/c/b, and "h:" is
  // listed under the first two. Its second rename finds the old name gone: the count stays at 2,
  // "g:" brings it to 3 of 4, and the run still exits with 0.
  EXPECT_EQ(r.out, kBanner + listed("a/b/b/h:", "a/b/b/h\u02D0") + listed("a/b/f:", "a/b/f\u02D0") +
                       listed("a/b/b/h:", "a/b/b/h\u02D0") + listed("a/c/b/g:", "a/c/b/g\u02D0") +
                       prompt(4) + progress(1, 4) + progress(2, 4) + kNotFound + progress(2, 4) +
                       progress(3, 4) + kDone);
  EXPECT_EQ(r.status, 0);
}

TEST(Wildcard, MalformedPatternIsFatalAfterTheBanner) {
  struct Row {
    std::string base;
    std::string detail;
  };
  // Positions count characters from zero, not bytes: the "[" after two é is at 2, though four
  // bytes precede it.
  const Row rows[] = {
      {"/p/x[1", "PatternError { pos: 4, msg: \"invalid range pattern\" }"},
      {"/p/a***",
       "PatternError { pos: 6, msg: \"wildcards are either regular `*` or "
       "recursive `**`\" }"},
      {"/p/a**",
       "PatternError { pos: 3, msg: \"recursive wildcards must form a single path "
       "component\" }"},
      {"/p/**b",
       "PatternError { pos: 5, msg: \"recursive wildcards must form a single path "
       "component\" }"},
      {"a[/]b", "PatternError { pos: 1, msg: \"invalid range pattern\" }"},
      {"\u00e9\u00e9[", "PatternError { pos: 2, msg: \"invalid range pattern\" }"},
  };
  FixtureTree tree;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    const RunResult r = run_in(tree, row.base);
    // Only the banner reaches standard output, so the pattern is rejected before any listing or
    // prompt.
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, "glyphmender: Failed to read glob pattern: " + row.detail + "\n");
    EXPECT_EQ(r.status, 101);
  }
}

}  // namespace
}  // namespace glyphmender::testing
