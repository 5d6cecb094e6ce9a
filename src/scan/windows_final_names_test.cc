#include "scan/windows_final_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scan/plan_renames.h"
#include "support/fake_sink.h"
#include "support/fixture_tree.h"

namespace glyphmender {
namespace {

using testing::FixtureTree;

// The Windows run's final names below "p": each planned (old, new) name
// relative to "p", in walk order, and the report's lines.
struct Finals {
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<std::string> refused;
};

Finals finals_of(const FixtureTree& tree, const std::string& pattern = "/**/*") {
  NameRules rules;
  rules.charset = CharacterSet::Windows;
  rules.all_extensions = true;
  const auto compiled = compile_pattern(tree.path("p") + pattern);
  testing::FakeSink sink;
  OutputChannel out(sink);
  const RenamePlan plan = plan_walk(std::get<CompiledPattern>(compiled), rules, out);
  out.send_buffered();
  Finals finals;
  const std::size_t base = tree.path("p").size() + 1;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    finals.renames.emplace_back(plan[i].old_path().substr(base), plan[i].new_path().substr(base));
  }
  const std::string prefix = "Still refused by Windows: \"" + tree.path("p") + "/";
  for (std::size_t at = sink.received.find(prefix); at != std::string::npos;
       at = sink.received.find(prefix, at + 1)) {
    const std::size_t end = sink.received.find('\n', at);
    finals.refused.push_back(sink.received.substr(at + prefix.size(), end - at - prefix.size()));
  }
  return finals;
}

using Renames = std::vector<std::pair<std::string, std::string>>;

// The later of two names one volume takes for one yields, with the copy
// name Windows gives; so does a new name another entry holds.
TEST(WindowsFinalNames, ANameTakenOrOneWithAnotherGetsAFreeCopyName) {
  struct Row {
    const char* name;
    std::vector<std::string> files;
    Renames renames;
  };
  const Row rows[] = {
      {"case twins: the later in walk order", {"A.jpg", "a.jpg"}, {{"a.jpg", "a (2).jpg"}}},
      {"a suffix dropped onto a name that is there",
       {"EabC12.jpg", "EabC12.jpg:large"},
       {{"EabC12.jpg:large", "EabC12 (2).jpg"}}},
      {"a new name a later entry holds", {"a:b", "a\u02D0b"}, {{"a:b", "a\u02D0b (2)"}}},
      {"two names made one", {"x?.png", "x\uFE56.png"}, {{"x?.png", "x\uFE56 (2).png"}}},
      {"a copy name that is taken too", {"A.jpg", "a (2).JPG", "a.jpg"}, {{"a.jpg", "a (3).jpg"}}},
      {"case twins past ASCII", {"\u00C5.jpg", "\u00E5.jpg"}, {{"\u00E5.jpg", "\u00E5 (2).jpg"}}},
      {"one name on exFAT only", {"\u03C2.jpg", "\u03C3.jpg"}, {{"\u03C3.jpg", "\u03C3 (2).jpg"}}},
      {"one name on NTFS only", {"\u0250.jpg", "\u2C6F.jpg"}, {{"\u2C6F.jpg", "\u2C6F (2).jpg"}}},
      {"one name on exFAT only, the name folded apart later",
       {"\u03A3.jpg", "\u03C2.jpg"},
       {{"\u03C2.jpg", "\u03C2 (2).jpg"}}},
      // A name the volumes fold apart that no other listed name meets
      // keeps its name unweighed, but still meets a new name: it yields to
      // one made before it, and one made after it yields to it.
      {"a new name one on exFAT with a name folded apart after it",
       {"\u03A3.jpg:large", "\u03C2.jpg"},
       {{"\u03A3.jpg:large", "\u03A3.jpg"}, {"\u03C2.jpg", "\u03C2 (2).jpg"}}},
      {"a new name one on exFAT with a name folded apart before it",
       {"\u03C2.jpg", "\u03C3.jpg:large"},
       {{"\u03C3.jpg:large", "\u03C3 (2).jpg"}}},
      {"kept apart by both volumes", {"KIRMIZI.jpg", "k\u0131rm\u0131z\u0131.jpg"}, {}},
      // Bytes 0x20 apart that are no letters share a hash, not a name.
      {"one hash, no twins", {"x[.jpg", "x{.jpg", "X@.jpg", "x`.jpg"}, {}},
      {"superscript and digit devices",
       {"COM1", "COM\u00B9"},
       {{"COM1", "COM\uFF11"}, {"COM\u00B9", "CO\uFF2D\u00B9"}}},
      {"in another directory: no clash", {"A.jpg", "sub/a.jpg"}, {}},
      // The number comes after a mended trailing dot, whether a dot stands
      // before it or not.
      {"twins ending in a dot", {"A.", "a."}, {{"A.", "A\uFE52"}, {"a.", "a\uFE52 (2)"}}},
      {"twins ending in two dots", {"C..", "c.."}, {{"C..", "C.\uFE52"}, {"c..", "c.\uFE52 (2)"}}},
      {"two suffixes mended into case twins",
       {"A.jpg_large", "a.jpg_LARGE"},
       {{"A.jpg_large", "A.jpg"}, {"a.jpg_LARGE", "a (2).jpg"}}},
      {"a listed name one with a new name made before it",
       {"EabC12.jpg:large", "eabc12.JPG"},
       {{"EabC12.jpg:large", "EabC12.jpg"}, {"eabc12.JPG", "eabc12 (2).JPG"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FixtureTree tree;
    for (const std::string& file : row.files) tree.file("p/" + file);
    const Finals finals = finals_of(tree);
    EXPECT_EQ(finals.renames, row.renames);
    EXPECT_TRUE(finals.refused.empty());
  }
}

// A directory large enough for its names' table to be filled ahead of the
// entries finds its twins the same way, wherever they lie in it, and a name
// one with a new name made before it yields there too.
TEST(WindowsFinalNames, ALargeDirectoryFindsItsTwins) {
  FixtureTree tree;
  for (int i = 0; i < 5000; ++i) tree.file("p/f" + std::to_string(10000 + i) + ".jpg");
  tree.file("p/F10001.jpg");
  tree.file("p/f14999.JPG");
  tree.file("p/F12345.jpg:large");
  const Finals finals = finals_of(tree);
  EXPECT_EQ(finals.renames, (Renames{{"F12345.jpg:large", "F12345.jpg"},
                                     {"f10001.jpg", "f10001 (2).jpg"},
                                     {"f12345.jpg", "f12345 (2).jpg"},
                                     {"f14999.jpg", "f14999 (2).jpg"}}));
}

// An entry the walk does not hand over (a pattern of the walk's own that
// leaves it out) keeps its name on the volume all the same: a twin of it
// listed after it yields.
TEST(WindowsFinalNames, ANameThePatternLeavesOutStillCounts) {
  FixtureTree tree;
  tree.file("p/A.JPG");
  tree.file("p/a.jpg");
  EXPECT_EQ(finals_of(tree, "/*.jpg").renames, (Renames{{"a.jpg", "a (2).jpg"}}));
}

// A final name too long for NTFS and exFAT or for the file system being
// renamed is cut, its extension kept, and stays free.
TEST(WindowsFinalNames, ANameTooLongIsCutToFit) {
  FixtureTree tree;
  const std::string long_name = std::string(248, 'x') + "::.jpg";  // 256 bytes once mended
  tree.file("p/" + long_name);
  tree.file("p/" + std::string(248, 'x') + "\u2026.jpg");  // the cut name, taken
  const Finals finals = finals_of(tree);
  EXPECT_EQ(finals.renames, (Renames{{long_name, std::string(244, 'x') + "\u2026 (2).jpg"}}));
}

// Case twins at the name limit, each already a cut copy name: the copy
// name the later one gets comes out as its own name, which is no free name
// for it while the earlier twin keeps its own.
TEST(WindowsFinalNames, CaseTwinsAtTheNameLimitAreRenamedApart) {
  struct Row {
    std::string stem;  // upper-case letters; its twin is the same in lower case
    std::string tail;
  };
  const std::string cut = "\u2026";
  const Row rows[] = {
      {std::string(244, 'X'), " (2).jpg"},        {std::string(241, 'X') + cut, " (2).jpg"},
      {std::string(242, 'X') + cut, " (2).jpg"},  {std::string(243, 'X') + cut, " (2).jpg"},
      {std::string(241, 'X') + cut, " (2).jpeg"}, {std::string(246, 'X') + cut, " (2)"},
  };
  for (const Row& row : rows) {
    std::string lower = row.stem;
    for (char& c : lower) c = static_cast<char>(c == 'X' ? 'x' : c);
    SCOPED_TRACE(std::to_string(row.stem.size() + row.tail.size()) + " bytes, " + row.tail);
    FixtureTree tree;
    tree.file("p/" + row.stem + row.tail);
    tree.file("p/" + lower + row.tail);
    const Finals finals = finals_of(tree);
    ASSERT_EQ(finals.renames.size(), 1u);
    EXPECT_EQ(finals.renames[0].first, lower + row.tail);
    EXPECT_NE(finals.renames[0].second, lower + row.tail);
    EXPECT_LE(finals.renames[0].second.size(), 255u);
  }
}

// Named by where each will be once the run is done; the same in a
// directory of any size, its link among thousands of names that keep
// theirs.
TEST(WindowsFinalNames, ReportsOnlyWhatNoRenameMends) {
  for (const int others : {0, 5000}) {
    SCOPED_TRACE(others);
    FixtureTree tree;
    for (int i = 0; i < others; ++i) tree.file("p/f" + std::to_string(10000 + i) + ".jpg");
    tree.file("p/\xFF.jpg");
    tree.file("p/d:x/\xFE");
    tree.link("p/link:x", "elsewhere");
    tree.link("p/plain", "elsewhere");
    const Finals finals = finals_of(tree);
    EXPECT_EQ(finals.renames, (Renames{{"d:x", "d\u02D0x"}, {"link:x", "link\u02D0x"}}));
    EXPECT_EQ(finals.refused, (std::vector<std::string>{
                                  "d\u02D0x/\\xFE\" (not valid UTF-8)",
                                  "link\u02D0x\" (a symbolic link, which exFAT cannot hold)",
                                  "plain\" (a symbolic link, which exFAT cannot hold)",
                                  "\\xFF.jpg\" (not valid UTF-8)",
                              }));
  }
}

// What the first run decides, a second leaves as it is.
TEST(WindowsFinalNames, ASecondRunPlansNothing) {
  FixtureTree tree;
  for (const char* name : {"A.jpg", "a.jpg", "a.jpg:large", "b:c", "b\u02D0c", "CON", "con.",
                           "d.jpg?name=orig", "D.JPG"}) {
    tree.file(std::string("p/") + name);
  }
  tree.file("p/" + std::string(253, 'y') + "??");
  const Finals first = finals_of(tree);
  ASSERT_FALSE(first.renames.empty());
  for (const auto& [from, to] : first.renames) {
    ASSERT_EQ(std::rename(tree.path("p/" + from).c_str(), tree.path("p/" + to).c_str()), 0);
  }
  EXPECT_EQ(finals_of(tree).renames, Renames{});
}

}  // namespace
}  // namespace glyphmender
