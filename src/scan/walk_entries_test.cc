#include "scan/walk_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <sys/vfs.h>

#include "support/fixture_tree.h"
#include "support/scripted_calls.h"

namespace glyphmender {
namespace {

using testing::FixtureTree;

// Records the walk's items, paths relative to the fixture root: "a/b" for an
// entry, "! a/b 40" for a directory that could not be listed.
class Recorder : public WalkVisitor {
 public:
  explicit Recorder(std::string root) : root_(std::move(root)) {}
  void entry(WalkedEntry& entry) override {
    // Copied before path() is called: that call joins the name to the walk's path and points
    // name() into it, and the check below would then compare the path with itself.
    const std::string name(entry.name());
    const std::string_view path = entry.path();
    EXPECT_GT(entry.name_start(), 0u);
    EXPECT_EQ(path.substr(entry.name_start()), name);
    // The one separator after the root is cut too. A copy is kept because the view ends with the
    // call.
    items.push_back(std::string(path.substr(root_.size() + 1)));
  }
  void error(const WalkError& error) override {
    items.push_back("! " + error.path.substr(root_.size() + 1) + " " +
                    std::to_string(error.error.code));
  }
  std::vector<std::string> items;

 private:
  std::string root_;
};

// Walks base/**/* in the tree, trusting the listing's entry types or not.
std::vector<std::string> walk(const FixtureTree& tree, const std::string& base,
                              bool use_listing_types) {
  // "**" also matches zero levels, so the base's own children are yielded, but the base itself is
  // not. The base may hold wildcards, as it is pasted into the pattern.
  const auto compiled = compile_pattern(tree.root() + "/" + base + "/**/*");
  EXPECT_TRUE(std::holds_alternative<CompiledPattern>(compiled));
  Recorder recorder(tree.root());
  walk_entries(std::get<CompiledPattern>(compiled), recorder, no_stop(), {use_listing_types});
  return recorder.items;
}

struct Node {
  enum Kind { File, Dir, Link, Fifo } kind;
  std::string path;
  // Relative to the link's own directory: "../q" at p/d/sub leads to p/q.
  std::string target = {};  // of a link
};

TEST(WalkEntries, YieldsWhatTheWalkContractSays) {
  struct Row {
    const char* name;
    std::vector<Node> tree;
    std::string base;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"depth first, names in byte order",
       {{Node::File, "p/B/x"}, {Node::File, "p/a"}, {Node::File, "p/c/y/z"}, {Node::File, "p/_"}},
       "p",
       {"p/B", "p/B/x", "p/_", "p/a", "p/c", "p/c/y", "p/c/y/z"}},
      {"byte order across the 8- and 16-byte edges of the sort key, and past them",
       {{Node::File, "q/z"},
        {Node::File, "q/\u00e9"},
        {Node::File, "q/aaaaaaab"},
        {Node::File, "q/aaaaaaaaaaaaaaab"},
        {Node::File, "q/aaaaaaaaaaaaaaaab"},
        {Node::File, "q/aaaaaaaaaaaaaaaaab"},
        {Node::File, "q/aaaaaaaaaaaaaaaaaaaac"},
        {Node::File, "q/aaaaaaaaaaaaaaaaaaaab"},
        {Node::File, "q/aaaaaaaaaaaaaaaaa"},
        {Node::File, "q/aaaaaaaaaaaaaaaa"},
        {Node::File, "q/aaaaaaaa"},
        {Node::File, "q/aaaaaaa"}},
       "q",
       {"q/aaaaaaa", "q/aaaaaaaa", "q/aaaaaaaaaaaaaaaa", "q/aaaaaaaaaaaaaaaaa",
        "q/aaaaaaaaaaaaaaaaaaaab", "q/aaaaaaaaaaaaaaaaaaaac", "q/aaaaaaaaaaaaaaaaab",
        "q/aaaaaaaaaaaaaaaab", "q/aaaaaaaaaaaaaaab", "q/aaaaaaab", "q/z", "q/\u00e9"}},
      {"every kind of entry; a link to a directory is entered",
       {{Node::File, "p/o/f"},
        {Node::Fifo, "p/fifo"},
        {Node::Link, "p/dangling", "missing"},
        {Node::Link, "p/file-link", "o/f"},
        {Node::Link, "p/e", "o"}},
       "p",
       {"p/dangling", "p/e", "p/e/f", "p/fifo", "p/file-link", "p/o"}},
      {"a second way to a directory is listed, not entered",
       {{Node::File, "p/d/f"},
        {Node::Link, "p/l", "d"},
        {Node::Link, "p/d/sub", "../q"},
        {Node::File, "p/q/g"}},
       "p",
       {"p/d", "p/d/f", "p/d/sub", "p/d/sub/g", "p/l", "p/q"}},
      {"a cycle is reported once",
       {{Node::File, "p/d/f"}, {Node::Link, "p/d/up", ".."}},
       "p",
       {"p/d", "p/d/f", "p/d/up", "! p/d/up 40"}},
      {"a name that is not UTF-8 is not yielded, its contents are",
       {{Node::File, "p/\xFF/x"}, {Node::File, "p/ok"}},
       "p",
       {"p/ok", "p/\xFF/x"}},
      {"a base reached through a link",
       {{Node::File, "real/a"}, {Node::Link, "p", "real"}, {Node::File, "notes"}},
       "p",
       {"p/a"}},
      {"a base that is a regular file yields nothing", {{Node::File, "notes"}}, "notes", {}},
      {"a wildcard base walks every match in byte order",
       {{Node::File, "p/2019/a"},
        {Node::File, "p/2020/b"},
        {Node::File, "p/20x/c"},
        {Node::File, "p/2021"}},
       "p/20??",
       {"p/2019/a", "p/2020/b"}},
  };
  for (const Row& row : rows) {
    FixtureTree tree;
    // A link may be made before its target exists, as p/d/sub is before p/q.
    for (const Node& node : row.tree) {
      switch (node.kind) {
        case Node::File:
          tree.file(node.path);
          break;
        case Node::Dir:
          tree.dir(node.path);
          break;
        case Node::Link:
          tree.link(node.path, node.target);
          break;
        case Node::Fifo:
          tree.fifo(node.path);
          break;
      }
    }
    for (const bool use_listing_types : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (use_listing_types ? "" : ", types unknown"));
      EXPECT_EQ(walk(tree, row.base, use_listing_types), row.expected);
    }
  }
}

TEST(WalkEntries, LinksThatMultiplyPathsCostOneVisitPerDirectory) {
  // Level i holds two links to level i + 1: 2^40 paths, 121 entries.
  FixtureTree tree;
  constexpr int kLevels = 40;
  for (int i = 0; i <= kLevels; ++i) tree.dir("p/L" + std::to_string(i));
  for (int i = 0; i < kLevels; ++i) {
    const std::string next = "../L" + std::to_string(i + 1);
    tree.link("p/L" + std::to_string(i) + "/a", next);
    tree.link("p/L" + std::to_string(i) + "/b", next);
  }
  const auto items = walk(tree, "p", true);
  // 41 directories and 80 links. The first way down, through L0/a and on by each "a", enters every
  // level; later ways to a level yield their entry and stop there.
  EXPECT_EQ(items.size(), static_cast<std::size_t>(3 * kLevels + 1));
  EXPECT_EQ(items, walk(tree, "p", false));
}

// On a file system whose listings give each directory its own inode
// number, a directory its parent lists costs no query of its own, unless a
// file system is mounted below: then each is asked, at any depth.
TEST(WalkEntries, ADirectoryListedByItsInodeCostsNoQueryButBelowAMount) {
  FixtureTree tree;
  tree.file("p/a/b/c/f");
  tree.file("p/d/g");
  struct statfs fs;
  ASSERT_EQ(statfs(tree.root().c_str(), &fs), 0);
  if (fs.f_type != 0xEF53 && fs.f_type != 0x58465342 && fs.f_type != 0x01021994) {
    GTEST_SKIP() << "the fixture's file system lists no inode numbers the walk takes";
  }
  const auto compiled = compile_pattern(tree.root() + "/p/**/*");
  const std::vector<std::string> expected = {"p/a",       "p/a/b", "p/a/b/c",
                                             "p/a/b/c/f", "p/d",   "p/d/g"};
  for (const bool mounted : {false, true}) {
    SCOPED_TRACE(mounted ? "a mount point below" : "no mount point");
    testing::ScriptedCalls calls;
    if (mounted) calls.added_mount_points = {tree.path("p/a/b/c")};
    WalkOptions options;
    options.system = &calls;
    Recorder recorder(tree.root());
    walk_entries(std::get<CompiledPattern>(compiled), recorder, no_stop(), options);
    EXPECT_EQ(recorder.items, expected);
    EXPECT_EQ(calls.count("identity"), mounted ? 5 : 1);
  }
}

TEST(WalkEntries, ListsNamesOfEveryLength) {
  FixtureTree tree;
  std::vector<std::string> expected;
  for (std::size_t length = 1; length <= 255; ++length) {
    std::string name(length, 'x');
    // Lengths 1 and 27 both start with 'B' but differ in length, so no two names collide.
    name[0] = static_cast<char>('A' + length % 26);  // one name per length, mixed order
    tree.file("p/" + name);
    expected.push_back("p/" + name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(walk(tree, "p", true), expected);
}

TEST(WalkEntries, ListsADirectoryThatTakesManyReads) {
  // About 1.2 MB of records: many reads of the listing buffer, and the name
  // buffer grown several times over.
  FixtureTree tree;
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    // The names share 200 bytes and differ only in their last digits, so a sort key made of the
    // first bytes cannot order them. Starting at 100000 keeps every number at six digits.
    const std::string name = std::string(200, 'n') + std::to_string(100000 + i);
    tree.file("p/" + name);
    expected.push_back("p/" + name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(walk(tree, "p", true), expected);
}

// With rules, the walk hands over only what can show: directories, links
// and names the rules may change, and whatever the visitor adds as it
// enters a directory (one that lists every name), each in its place by
// name bytes.
TEST(WalkEntries, TakesOnlyWhatTheRulesMayChangeAndWhatTheVisitorAdds) {
  class Adding : public Recorder {
   public:
    using Recorder::Recorder;
    void directory_entered(DirectoryListing& listing) override {
      for (std::size_t i = 0; i < listing.size(); ++i) {
        if (listing.name(i) == "b.jpg") listing.walk_also(i);
      }
    }
  };
  FixtureTree tree;
  for (const char* name : {"a.jpg", "b.jpg", "c:d.jpg", "e.jpg", "q/f.jpg", "q/g?.jpg"}) {
    tree.file(std::string("p/") + name);
  }
  tree.link("p/l", "a.jpg");
  const NameRules rules;
  WalkOptions options;
  options.rules = &rules;
  options.list_every_name = true;
  Adding recorder(tree.root());
  const auto compiled = compile_pattern(tree.root() + "/p/**/*");
  walk_entries(std::get<CompiledPattern>(compiled), recorder, no_stop(), options);
  EXPECT_EQ(recorder.items,
            (std::vector<std::string>{"p/b.jpg", "p/c:d.jpg", "p/l", "p/q", "p/q/g?.jpg"}));
  // Unless asked to list every name, a listing keeps only what the walk
  // takes: no name the rules keep is there to add.
  options.list_every_name = false;
  Adding taking(tree.root());
  walk_entries(std::get<CompiledPattern>(compiled), taking, no_stop(), options);
  EXPECT_EQ(taking.items, (std::vector<std::string>{"p/c:d.jpg", "p/l", "p/q", "p/q/g?.jpg"}));
}

// A visitor that takes no name the rules keep is handed only those they may
// change, each in its place; every directory is entered all the same, and a
// name not valid UTF-8 still reaches skipped(). Without rules it takes all.
TEST(WalkEntries, AVisitorThatTakesNoKeptNameIsHandedOnlyThoseTheRulesMayChange) {
  class Renaming : public Recorder {
   public:
    using Recorder::Recorder;
    bool takes_kept_names() const override { return false; }
    void skipped(WalkedEntry& entry) override {
      items.push_back(std::string("skipped ").append(entry.path()));
    }
  };
  FixtureTree tree;
  for (const char* name : {"a.jpg", "c:d.jpg", "q/g?.jpg", "q/h.jpg", "r:s/t/u.jpg", "\xFF.jpg"}) {
    tree.file(std::string("p/") + name);
  }
  tree.link("p/l", "q");
  const NameRules rules;
  WalkOptions options;
  options.rules = &rules;
  const auto compiled = compile_pattern(tree.root() + "/p/**/*");
  Renaming renaming(tree.root());
  walk_entries(std::get<CompiledPattern>(compiled), renaming, no_stop(), options);
  // q is walked under the link that sorts first.
  EXPECT_EQ(renaming.items,
            (std::vector<std::string>{"p/c:d.jpg", "p/l/g?.jpg", "p/r:s",
                                      std::string("skipped ").append(tree.path("p/\xFF.jpg"))}));
  options.rules = nullptr;
  Renaming every(tree.root());
  walk_entries(std::get<CompiledPattern>(compiled), every, no_stop(), options);
  EXPECT_EQ(every.items.size(), 10u);  // nine entries, and the one skipped
}

}  // namespace
}  // namespace glyphmender
