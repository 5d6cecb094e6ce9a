// The Windows set end to end: what it renames, and the report of what a
// Windows file system will still refuse, after the listing.

#include <gtest/gtest.h>

#include <string>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

std::string refused(const std::string& path, const std::string& reason) {
  return "Still refused by Windows: " + quoted(path) + " (" + reason + ")\n";
}

RunResult run_windows(const FixtureTree& tree, const std::string& answer) {
  return run_glyphmender(run_options(tree.root(), {"-w", "-e", "p"}, answer));
}

TEST(Windows, RenamesWhatTheRulesMendAndReportsTheRestInWalkOrder) {
  FixtureTree tree;
  const std::string long_name = std::string(250, 'x') + ":::::";  // 260 bytes once mended
  tree.file("p/C.jpg", "C");
  tree.file("p/b.jpg", "taken");
  tree.file("p/b.jpg:large", "b");
  tree.file("p/c.jpg", "c");
  tree.file("p/con.png", "con");
  tree.file("p/dot.", "dot");
  tree.file("p/" + long_name, "long");
  tree.file("p/tab\tname", "tab");
  tree.file("p/\xFF.jpg", "not utf-8");
  const RunResult r = run_windows(tree, "y\n");
  // The tab shows escaped in the listing.
  const std::string pairs =
      listed("p/b.jpg:large", "p/b.jpg") + listed("p/con.png", "p/co\uFF4E.png") +
      listed("p/dot.", "p/dot\uFE52") + "\"p/tab\\tname\"" + kPairArrow +
      "\"p/tab\u2409name\"\n\n" +
      listed("p/" + long_name, "p/" + std::string(250, 'x') + "\u02D0\u02D0\u02D0\u02D0\u02D0");
  const std::string report = refused("p/b.jpg:large", "its new name is taken") +
                             refused("p/c.jpg", "same name as \"p/C.jpg\" when case is ignored") +
                             refused("p/" + long_name, "longer than 255 bytes") +
                             "Still refused by Windows: \"p/\\xFF.jpg\" (not valid UTF-8)\n";
  EXPECT_EQ(r.out, kBanner + pairs + report + prompt(5) + kExists + progress(0, 5) +
                       progress(1, 5) + progress(2, 5) + progress(3, 5) + kRenameFailed +
                       "Os { code: 36, kind: Other, message: \"File name too long\" }\n" +
                       progress(3, 5) + kDone);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree.read("p/co\uFF4E.png"), "con");
  EXPECT_EQ(tree.read("p/dot\uFE52"), "dot");
  EXPECT_EQ(tree.read("p/tab\u2409name"), "tab");
  EXPECT_EQ(tree.read("p/b.jpg"), "taken");
}

TEST(Windows, AReportWithNothingToRename) {
  FixtureTree tree;
  tree.file("p/A.png");
  tree.file("p/a.png");
  tree.file("p/sub/a.png");  // another directory: no clash
  const RunResult r = run_windows(tree, "y\n");
  EXPECT_EQ(r.out, kBanner + refused("p/a.png", "same name as \"p/A.png\" when case is ignored") +
                       kNothingToDo);
  EXPECT_EQ(r.status, 0);
}

TEST(Windows, CaseClashesAmongListedNamesOfEveryLength) {
  // Around the eight- and sixteen-byte steps the names are hashed in, some
  // one letter apart at the very end, and a name outside ASCII that folds
  // to an ASCII one, short and long.
  FixtureTree tree;
  for (const char* name :
       {"A", "a", "ABCDEFGH", "abcdefgh", "abcdefghI", "abcdefghi", "abcdefghijklmnoP",
        "abcdefghijklmnop", "ABCDEFGHIJKLMNOPQ", "abcdefghijklmnopq", "I.jpg", "\u0131.jpg",
        "zzzzzzzzzzzzzzzzI.jpg", "zzzzzzzzzzzzzzzz\u0131.jpg", "abcdefgh0"}) {
    tree.file(std::string("p/") + name);
  }
  const RunResult r = run_windows(tree, "y\n");
  EXPECT_EQ(r.out, kBanner + refused("p/a", "same name as \"p/A\" when case is ignored") +
                       refused("p/abcdefgh", "same name as \"p/ABCDEFGH\" when case is ignored") +
                       refused("p/abcdefghi", "same name as \"p/abcdefghI\" when case is ignored") +
                       refused("p/abcdefghijklmnop",
                               "same name as \"p/abcdefghijklmnoP\" when case is ignored") +
                       refused("p/abcdefghijklmnopq",
                               "same name as \"p/ABCDEFGHIJKLMNOPQ\" when case is ignored") +
                       refused("p/zzzzzzzzzzzzzzzz\u0131.jpg",
                               "same name as \"p/zzzzzzzzzzzzzzzzI.jpg\" when case is ignored") +
                       refused("p/\u0131.jpg", "same name as \"p/I.jpg\" when case is ignored") +
                       kNothingToDo);
  EXPECT_EQ(r.status, 0);
}

TEST(Windows, OtherSetsPrintNoReport) {
  FixtureTree tree;
  tree.file("p/A.png");
  tree.file("p/a.png");
  const RunResult r = run_glyphmender(run_options(tree.root(), {"-f", "-e", "p"}, "y\n"));
  EXPECT_EQ(r.out, kBanner + kNothingToDo);
}

}  // namespace
}  // namespace glyphmender::testing
