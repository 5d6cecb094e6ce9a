// Whole runs with the default settings on $HOME/Pictures/collections.

#include <gtest/gtest.h>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

using Files = std::vector<std::string>;

// Each test gets a fresh tree that stands in for the home directory. Pictures/collections is not
// made up front: it appears with the first make_file, and the test of a missing base depends on
// that.
class DefaultRun : public ::testing::Test {
 protected:
  // The path as the listing prints it when `home` is the tree's root. Checks through `tree` itself
  // take the path relative to that root instead.
  std::string in(const std::string& relative) const {
    return tree.path("Pictures/collections/" + relative);
  }
  void make_file(const std::string& relative, const std::string& content = "") const {
    tree.file("Pictures/collections/" + relative, content);
  }
  RunResult run(const std::string& answer, std::vector<std::string> args = {}) const {
    RunOptions options;
    options.home = tree.root();
    options.input = answer;
    options.args = std::move(args);
    return run_glyphmender(options);
  }

  FixtureTree tree;
};

// Pairs are renamed in listing order, a directory before what it holds. Once "s:d" has its new
// name, the listed path "s:d/x?.png" leads nowhere, so that pair fails and is left for the next
// run, which finds it under the new directory name.
TEST_F(DefaultRun, TypicalRunRenamesAndSecondRunFinishesNestedEntry) {
  make_file("a.jpg:large");
  make_file("s:d/x?.png");

  const RunResult first = run("\n");
  // Progress counts successful renames, not pairs handled: after the third pair fails it still
  // says 2 of 3.
  EXPECT_EQ(first.out, kBanner + listed(in("a.jpg:large"), in("a.jpg")) +
                           listed(in("s:d"), in("s\u02D0d")) +
                           listed(in("s:d/x?.png"), in("s:d/x\uFE56.png")) + prompt(3) +
                           progress(1, 3) + progress(2, 3) + kNotFound + progress(2, 3) + kDone);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(tree.list(),
            (Files{"Pictures", "Pictures/collections", "Pictures/collections/a.jpg",
                   "Pictures/collections/s\u02D0d", "Pictures/collections/s\u02D0d/x?.png"}));

  const RunResult second = run("y\n");
  EXPECT_EQ(second.out, kBanner + listed(in("s\u02D0d/x?.png"), in("s\u02D0d/x\uFE56.png")) +
                            prompt(1) + progress(1, 1) + kDone);
  EXPECT_EQ(second.status, 0);
  EXPECT_TRUE(tree.exists("Pictures/collections/s\u02D0d/x\uFE56.png"));

  const RunResult third = run("y\n");
  EXPECT_EQ(third.out, kBanner + kNothingToDo);
  EXPECT_EQ(third.status, 0);
}

// The first character decides: "no\n" declines like "n", while "x\n", an empty line and an end of
// input without any answer all go ahead.
TEST_F(DefaultRun, OnlyNAndCapitalNDecline) {
  struct Row {
    const char* answer;
    Stdin mode;
    bool renamed;
  };
  const Row rows[] = {
      {"n", Stdin::Data, false},    {"N", Stdin::Data, false},    {"no\n", Stdin::Data, false},
      {"No\n", Stdin::Data, false}, {"y", Stdin::Data, true},     {"Y\n", Stdin::Data, true},
      {"Yes\n", Stdin::Data, true}, {"yes\n", Stdin::Data, true}, {"x\n", Stdin::Data, true},
      {"\n", Stdin::Data, true},    {"", Stdin::Data, true},      {"", Stdin::Closed, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("answer ") + row.answer +
                 (row.mode == Stdin::Closed ? " (stdin closed)" : ""));
    make_file("b:c");
    RunOptions options;
    options.home = tree.root();
    options.input = row.answer;
    options.stdin_mode = row.mode;
    const RunResult r = run_glyphmender(options);
    const std::string listing = kBanner + listed(in("b:c"), in("b\u02D0c")) + prompt(1);
    if (row.renamed) {
      EXPECT_EQ(r.out, listing + progress(1, 1) + kDone);
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(tree.exists("Pictures/collections/b\u02D0c"));
      std::remove(in("b\u02D0c").c_str());
    } else {
      // A declined run stops right after the prompt, with neither progress nor the closing line,
      // and tells the caller so by status 1.
      EXPECT_EQ(r.out, listing);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(tree.exists("Pictures/collections/b:c"));
      std::remove(in("b:c").c_str());
    }
    EXPECT_EQ(r.err, "");
  }
}

// Reading from a directory fails with EISDIR, error 21. That must not be mistaken for an empty
// answer, which would mean yes and rename the file.
TEST_F(DefaultRun, FailedReadOfTheAnswerIsFatalAndChangesNothing) {
  make_file("b:c");
  RunOptions options;
  options.home = tree.root();
  options.stdin_mode = Stdin::Directory;
  options.stdin_directory = tree.root();
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.out, kBanner + listed(in("b:c"), in("b\u02D0c")) + prompt(1));
  EXPECT_EQ(r.err,
            "glyphmender: i/o error: Os { code: 21, kind: Other, message: \"Is a directory\" }\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(tree.exists("Pictures/collections/b:c"));
}

// The differing contents tell which file ended up under which name. The first pair fails at 0 of
// 2, and the run still goes on to the second, whose target is free.
TEST_F(DefaultRun, ExistingTargetIsNeverReplaced) {
  make_file("a.jpg:large", "suffixed");
  make_file("a.jpg", "plain");
  make_file("b.jpg_large", "other");

  const RunResult r = run("y\n");
  EXPECT_EQ(r.out, kBanner + listed(in("a.jpg:large"), in("a.jpg")) +
                       listed(in("b.jpg_large"), in("b.jpg")) + prompt(2) + kExists +
                       progress(0, 2) + progress(1, 2) + kDone);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree.read("Pictures/collections/a.jpg"), "plain");
  EXPECT_EQ(tree.read("Pictures/collections/a.jpg:large"), "suffixed");
  EXPECT_EQ(tree.read("Pictures/collections/b.jpg"), "other");
}

// The clash arises only during the run: neither target exists when the listing is made. "a:b" is
// listed first and gets the name, so "a?b" must be refused at the moment of its own rename.
TEST_F(DefaultRun, TwoPairsWithOneNewPathKeepBothFiles) {
  // With U+FFFD, ":" and "?" become the same character.
  make_file("a:b", "colon");
  make_file("a?b", "question");

  const RunResult r = run("y\n", {"-r"});
  EXPECT_EQ(r.out, kBanner + listed(in("a:b"), in("a\uFFFDb")) + listed(in("a?b"), in("a\uFFFDb")) +
                       prompt(2) + progress(1, 2) + kExists + progress(1, 2) + kDone);
  EXPECT_EQ(tree.read("Pictures/collections/a\uFFFDb"), "colon");
  EXPECT_EQ(tree.read("Pictures/collections/a?b"), "question");
}

TEST_F(DefaultRun, HomeMustBeSetAndUnicode) {
  RunOptions options;
  // Takes HOME out of the environment altogether. An empty HOME is a different case: it counts as
  // set, and "/Pictures/collections" is appended to it.
  options.home.reset();
  RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "glyphmender: $HOME not set. Please specify a directory.: NotPresent\n");
  EXPECT_EQ(r.status, 101);

  options.home = tree.root() + "/\xFF";
  r = run_glyphmender(options);
  EXPECT_EQ(r.out, "");
  // The message is the same as for an unset HOME up to its last part, which gives the reason and
  // the value with its bad byte escaped.
  EXPECT_EQ(r.err, "glyphmender: $HOME not set. Please specify a directory.: NotUnicode(\"" +
                       tree.root() + "/\\xFF\")\n");
  EXPECT_EQ(r.status, 101);
}

TEST_F(DefaultRun, EmptyHomeScansFromTheRoot) {
  RunOptions options;
  options.home = "";
  const RunResult r = run_glyphmender(options);
  // /Pictures/collections does not exist on a test machine.
  EXPECT_EQ(r.out, kBanner + not_a_directory_note("/Pictures/collections") + kNothingToDo);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A trailing slash must not show up doubled in the listed paths, and a leading "./" must not show
// up at all.
TEST_F(DefaultRun, HomeWithTrailingSlashOrDotSlashWorks) {
  make_file("p:q");
  RunOptions options;
  options.home = tree.root() + "/";
  RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.out,
            kBanner + listed(in("p:q"), in("p\u02D0q")) + prompt(1) + progress(1, 1) + kDone);

  // The first run has already mended "p:q", so this second one lists only the new file.
  make_file("r:s");
  options.home = "./";
  options.cwd = tree.root();
  options.input = "n";
  r = run_glyphmender(options);
  EXPECT_EQ(r.out, kBanner + listed("Pictures/collections/r:s", "Pictures/collections/r\u02D0s") +
                       prompt(1));
}

// The base is only ever looked into: a file given as the base is not offered for renaming,
// although its own name "a:b" would be mended inside a scanned directory.
TEST_F(DefaultRun, BaseThatIsARegularFileHasNothingToDo) {
  make_file("a:b");
  const RunResult r = run("y", {in("a:b")});
  EXPECT_EQ(r.out, kBanner + not_a_directory_note(in("a:b")) + kNothingToDo);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(tree.exists("Pictures/collections/a:b"));
}

TEST_F(DefaultRun, MissingBaseHasNothingToDo) {
  const RunResult r = run("y");
  EXPECT_EQ(r.out,
            kBanner + not_a_directory_note(tree.root() + "/Pictures/collections") + kNothingToDo);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(DefaultRun, AllRenamesFailingStillEndsWithDone) {
  // Both entries sit in a directory nobody may write to.
  make_file("ro/a:1");
  make_file("ro/b:2");
  // Mode 0555 still lets the directory be read and searched, so both pairs are listed, but a
  // rename needs write permission there and fails.
  tree.chmod("Pictures/collections/ro", 0555);
  tree.give_to(kNobody, kNobody);
  RunOptions options;
  options.home = tree.root();
  options.input = "y";
  // Root is not held back by permission bits, so with root's rights both renames would succeed.
  options.unprivileged = true;
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.out, kBanner + listed(in("ro/a:1"), in("ro/a\u02D01")) +
                       listed(in("ro/b:2"), in("ro/b\u02D02")) + prompt(2) + kDenied +
                       progress(0, 2) + kDenied + progress(0, 2) + kDone);
  // Failed renames do not change the exit status, even when no pair succeeded.
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(tree.exists("Pictures/collections/ro/a:1"));
}

}  // namespace
}  // namespace glyphmender::testing
