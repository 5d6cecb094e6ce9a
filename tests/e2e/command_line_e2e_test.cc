// The command line as a user meets it: usage text, rejections and the
// options' effect on a real tree.

#include <gtest/gtest.h>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

// The message for -f with -m; -w with -m has its own, kWindowsConflict.
const std::string& kConflict = kFullConflict;

// Runs the binary on `args` and answers "n" at the prompt. A run that gets that far therefore ends
// with status 1 and renames nothing, which lets a test use one tree for several runs.
RunResult run_words(std::vector<std::string> args, const std::string& cwd = "") {
  RunOptions options;
  options.args = std::move(args);
  options.home = "/nonexistent-home";
  options.cwd = cwd;
  options.input = "n";
  return run_glyphmender(options);
}

// Words act from left to right, and the conflict check waits until all are read. So {"a", "b",
// "--help"} stops at "b" with status 1, while {"-f", "-m", "--help"} reaches the usage text and
// ends with 0.
TEST(CommandLine, RejectionsAndUsageEndBeforeAnyScan) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // The whole of stdout, compared exactly: a banner or a listing before the message would fail
    // the row.
    std::string out;
    int status;
  };
  const Row rows[] = {
      {"--help", {"--help"}, kUsage, 0},
      {"-h", {"-h"}, kUsage, 0},
      {"help", {"help"}, kUsage, 0},
      {"usage after a directory", {"a", "--help"}, kUsage, 0},
      {"usage before a directory", {"-h", "a", "b"}, kUsage, 0},
      {"usage before the conflict check", {"-f", "-m", "--help"}, kUsage, 0},
      {"second directory", {"a", "b", "--help"}, "Unknown arg \"b\" - try --help.\n", 1},
      {"empty second word", {"a", ""}, "Unknown arg \"\" - try --help.\n", 1},
      {"quote and tab escaped", {"a", "x\"\ty"}, "Unknown arg \"x\\\"\\ty\" - try --help.\n", 1},
      {"second directory wins over conflict",
       {"-f", "-m", "a", "b"},
       "Unknown arg \"b\" - try --help.\n",
       1},
      {"conflict", {"-f", "-m"}, kConflict, 1},
      {"windows conflict", {"-w", "-m"}, kWindowsConflict, 1},
      {"long-form windows conflict", {"--minimal", "--windows"}, kWindowsConflict, 1},
      {"full conflict first", {"-w", "-f", "-m"}, kConflict, 1},
      {"usage before the windows conflict", {"-m", "-w", "-h"}, kUsage, 0},
      {"long-form conflict", {"--minimal", "x", "--full"}, kConflict, 1},
      {"log without a file", {"a", "--log"}, "Missing file after --log - try --help.\n", 1},
      {"log with an empty file", {"--log="}, "Missing file after --log - try --help.\n", 1},
      {"undo without a file", {"--undo"}, "Missing file after --undo - try --help.\n", 1},
      {"undo with rule options", {"--undo", "rec", "-w", "-e"}, kUndoConflict, 1},
      {"undo with a directory", {"a", "--undo", "rec"}, kUndoConflict, 1},
      {"usage after an undo", {"--undo", "rec", "-h"}, kUsage, 0},
      {"combined short options are a directory",
       {"-fe", "-x"},
       "Unknown arg \"-x\" - try --help.\nNote: \"-fe\" is not an option; see --help.\n",
       1},
      {"a mistyped option before the directory",
       {"--dryrun", "pics"},
       "Unknown arg \"pics\" - try --help.\nNote: \"--dryrun\" is not an option; see --help.\n",
       1},

  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RunResult r = run_words(row.args);
    EXPECT_EQ(r.out, row.out);
    // Rejections are printed on stdout, so stderr stays empty even where the status is 1.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, row.status);
  }
}

TEST(CommandLine, WordThatIsNotUnicodeIsFatal) {
  // The byte 0xFF occurs nowhere in valid UTF-8. The message must show it as the four characters
  // \xFF, not as the raw byte.
  RunResult r = run_words({"-f", "a\xFF"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "glyphmender: command-line argument is not valid UTF-8: \"a\\xFF\"\n");
  EXPECT_EQ(r.status, 101);

  // Words before it have already acted.
  r = run_words({"--help", "\xFF"});
  // The usage text ends the run before the bad word is reached, hence 0 and not 101.
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.status, 0);
  r = run_words({"a", "b", "\xFF"});
  EXPECT_EQ(r.out, "Unknown arg \"b\" - try --help.\n");
  EXPECT_EQ(r.status, 1);
}

// Option names are matched whole and by case: "--FULL" is not "--full", so it is taken as the
// directory to scan, relative to the tree's root.
TEST(CommandLine, UnknownDashWordsAreDirectories) {
  FixtureTree tree;
  tree.file("-x/a:b");
  tree.file("--FULL/c:d");
  tree.file("help/e:f");
  RunResult r = run_words({"-x"}, tree.root());
  EXPECT_EQ(r.out, kBanner + listed("-x/a:b", "-x/a\u02D0b") + prompt(1));
  r = run_words({"--FULL"}, tree.root());
  EXPECT_EQ(r.out, kBanner + listed("--FULL/c:d", "--FULL/c\u02D0d") + prompt(1));
  // A bare "help" would print the usage text; the "./" makes it a directory, and the listing
  // leaves that prefix out.
  r = run_words({"./help"}, tree.root());
  EXPECT_EQ(r.out, kBanner + listed("help/e:f", "help/e\u02D0f") + prompt(1));
  // One that names a directory is no mistyped option: no note then.
  r = run_words({"-x", "b"}, tree.root());
  EXPECT_EQ(r.out, "Unknown arg \"b\" - try --help.\n");
  EXPECT_EQ(r.status, 1);
}

// An empty word is skipped only while no directory has been given; after one, as in the {"a", ""}
// row above, it is rejected as a second directory.
TEST(CommandLine, EmptyWordLeavesTheDirectoryOpenForTheNext) {
  FixtureTree tree;
  tree.file("pics/a:b");
  const RunResult r = run_words({"", "pics"}, tree.root());
  EXPECT_EQ(r.out, kBanner + listed("pics/a:b", "pics/a\u02D0b") + prompt(1));
  EXPECT_EQ(r.status, 1);
}

TEST(CommandLine, OptionsChooseTheRules) {
  struct Row {
    const char* name;
    std::vector<std::string> options;
    // The expected listing, old name to new, in the order printed. A file of the tree that is left
    // out here must not be listed: "l<t" appears only in the rows with -f.
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  const std::string r = "\uFFFD";
  const Row rows[] = {
      {"defaults", {}, {{"a.jpg:large", "a.jpg"}, {"q:u", "q\u02D0u"}}},
      {"-e alone is the defaults", {"-e"}, {{"a.jpg:large", "a.jpg"}, {"q:u", "q\u02D0u"}}},
      {"-m fixes no extensions",
       {"-m"},
       {{"a.jpg:large", "a.jpg\u02D0large"}, {"q:u", "q\u02D0u"}}},
      {"-r alone is -m -r",
       {"-r"},
       {{"a.jpg:large", "a.jpg" + r + "large"}, {"q:u", "q" + r + "u"}}},
      {"-f replaces all nine",
       {"-f"},
       {{"a.jpg:large", "a.jpg\u02D0large"}, {"l<t", "l\uFE64t"}, {"q:u", "q\u02D0u"}}},
      {"-f -e -r",
       {"--full", "--extensions", "--use-replacement-char"},
       {{"a.jpg:large", "a.jpg"}, {"l<t", "l" + r + "t"}, {"q:u", "q" + r + "u"}}},
  };
  FixtureTree tree;
  // "plain.jpg" needs no change under any row's rules, so its appearance in a listing would fail
  // the comparison.
  for (const char* name : {"a.jpg:large", "l<t", "q:u", "plain.jpg"})
    tree.file(std::string("p/") + name);
  // Every row scans the same files, since the declined prompt leaves them under their old names.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.options;
    args.push_back("p");
    const RunResult run = run_words(args, tree.root());
    std::string expected = kBanner;
    for (const auto& [from, to] : row.pairs) expected += listed("p/" + from, "p/" + to);
    // The prompt's count must agree with the listing: 2 for the defaults, 3 once -f adds "l<t".
    EXPECT_EQ(run.out, expected + prompt(row.pairs.size()));
    EXPECT_EQ(run.status, 1);
  }
}

}  // namespace
}  // namespace glyphmender::testing
