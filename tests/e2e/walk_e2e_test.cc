// The walk as the listing shows it: order, path forms, links, cycles,
// unreadable directories and entry kinds.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "base/quoted.h"
#include "support/fixture_tree.h"
#include "support/run_binary.h"
#include "system/open_directory.h"

namespace glyphmender::testing {
namespace {

// Builds small directory trees on disk, runs the glyphmender binary on them and compares its
// output with text put together from shared helpers such as listed, walk_error and prompt. Tests
// of the listing alone mostly go through list_only, which declines the prompt, so the tree stays
// as built and can be walked again. The tests that must see renames build their options with
// run_options, answer yes and then look in the tree itself. Modes and ownership are changed after
// the entries are made and before the run, since a closed directory could not be filled. The
// number given to prompt is the count of listed pairs; walk errors do not add to it.
const std::string kPrompt1 = prompt(1);

// Runs in the fixture root with the answer "n": only the listing matters.
RunResult list_only(const FixtureTree& tree, std::vector<std::string> args,
                    bool unprivileged = false) {
  RunOptions options;
  options.home = tree.root();
  options.cwd = tree.root();
  options.args = std::move(args);
  options.input = "n";
  options.unprivileged = unprivileged;
  return run_glyphmender(options);
}

TEST(Walk, DepthFirstPreOrderByNameBytes) {
  FixtureTree tree;
  for (const char* f :
       {"p/B:/x:", "p/a:", "p/c:/y:/z:", "p/_:", "p/0:", "p/.:", "p/\u00e9:", "p/a:b"}) {
    tree.file(f);
  }
  const RunResult r = list_only(tree, {"p"});
  const char* order[][2] = {
      {"p/.:", "p/.\u02D0"},           {"p/0:", "p/0\u02D0"},
      {"p/B:", "p/B\u02D0"},           {"p/B:/x:", "p/B:/x\u02D0"},
      {"p/_:", "p/_\u02D0"},           {"p/a:", "p/a\u02D0"},
      {"p/a:b", "p/a\u02D0b"},         {"p/c:", "p/c\u02D0"},
      {"p/c:/y:", "p/c:/y\u02D0"},     {"p/c:/y:/z:", "p/c:/y:/z\u02D0"},
      {"p/\u00e9:", "p/\u00e9\u02D0"},
  };
  std::string expected = kBanner;
  for (const auto& pair : order) expected += listed(pair[0], pair[1]);
  EXPECT_EQ(r.out, expected + prompt(11));
  // A declined prompt ends with status 1, while a run that finds nothing to rename ends with 0.
  EXPECT_EQ(r.status, 1);
}

TEST(Walk, PathsFollowTheBaseTextAsWritten) {
  struct Row {
    const char* base;
    std::string old_path;
    std::string new_path;
  };
  // A leading "./", trailing slashes and doubled slashes vanish from both paths, while "." and
  // ".." in the middle stay as typed. The base "pics/." is the odd one: its dot stays in the old
  // path but is gone from the new one.
  const Row rows[] = {
      {"pics", "pics/a:b", "pics/a\u02D0b"},
      {"./pics", "pics/a:b", "pics/a\u02D0b"},
      {"pics/", "pics/a:b", "pics/a\u02D0b"},
      {"pics//", "pics/a:b", "pics/a\u02D0b"},
      {"sub//pics", "sub/pics/a:b", "sub/pics/a\u02D0b"},
      {"pics/.", "pics/./a:b", "pics/a\u02D0b"},
      {"sub/./pics", "sub/./pics/a:b", "sub/./pics/a\u02D0b"},
      {"sub/../pics", "sub/../pics/a:b", "sub/../pics/a\u02D0b"},
      {".//pics", "pics/a:b", "pics/a\u02D0b"},
  };
  FixtureTree tree;
  tree.file("pics/a:b");
  tree.file("sub/pics/a:b");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    const RunResult r = list_only(tree, {row.base});
    EXPECT_EQ(r.out, kBanner + listed(row.old_path, row.new_path) + kPrompt1);
  }

  // An absolute base keeps its absolute paths.
  const RunResult absolute = list_only(tree, {tree.path("pics")});
  EXPECT_EQ(absolute.out,
            kBanner + listed(tree.path("pics/a:b"), tree.path("pics/a\u02D0b")) + kPrompt1);
}

TEST(Walk, DotBaseYieldsBarePaths) {
  FixtureTree tree;
  tree.file("x:/y:");
  for (const char* base : {".", "./"}) {
    SCOPED_TRACE(base);
    const RunResult r = list_only(tree, {base});
    // The entry's new path still runs through x: under its old name, because each pair changes the
    // last component only.
    EXPECT_EQ(r.out, kBanner + listed("x:", "x\u02D0") + listed("x:/y:", "x:/y\u02D0") + prompt(2));
  }
}

TEST(Walk, FollowsLinksToDirectoriesAndListsDanglingLinks) {
  FixtureTree tree;
  tree.file("p/d/f:", "content");
  tree.file("p/o/g:");
  tree.link("p/e:", "o");  // sorts before o: o's entries come under e:
  tree.link("p/l:", "d");  // d was entered already: l: is listed, not entered
  tree.link("p/dangling:", "missing");
  tree.link("p/file-link:", "d/f:");
  const RunResult r = list_only(tree, {"p"});
  EXPECT_EQ(r.out, kBanner + listed("p/d/f:", "p/d/f\u02D0") +
                       listed("p/dangling:", "p/dangling\u02D0") + listed("p/e:", "p/e\u02D0") +
                       listed("p/e:/g:", "p/e:/g\u02D0") +
                       listed("p/file-link:", "p/file-link\u02D0") + listed("p/l:", "p/l\u02D0") +
                       prompt(6));
}

TEST(Walk, LinkCycleIsReportedOnceAndNotEntered) {
  FixtureTree tree;
  tree.file("p/d/f:");
  tree.link("p/d/up:", "..");
  const RunResult r = list_only(tree, {"p"});
  // The link points from p/d to p, which the walk is already inside. Its own name is still listed
  // for renaming, and the error (40, ELOOP on Linux) follows directly after it.
  EXPECT_EQ(r.out, kBanner + listed("p/d/f:", "p/d/f\u02D0") + listed("p/d/up:", "p/d/up\u02D0") +
                       walk_error("p/d/up:", 40, "Other", "Too many levels of symbolic links") +
                       prompt(2));
  EXPECT_EQ(r.status, 1);
}

TEST(Walk, UnreadableDirectoryIsReportedInPlaceAndTheWalkGoesOn) {
  FixtureTree tree;
  tree.file("p/d:e/hidden:");
  tree.file("p/z:");
  tree.chmod("p/d:e", 0);
  tree.give_to(kNobody, kNobody);
  // The run has to be unprivileged, because root reads a directory whatever its mode says.
  const RunResult r = list_only(tree, {"p"}, true);
  // The closed directory keeps its own pair, as its name is read from p; only what is inside it
  // stays unknown, so hidden: appears nowhere and the count is 2.
  EXPECT_EQ(r.out, kBanner + listed("p/d:e", "p/d\u02D0e") +
                       walk_error("p/d:e", 13, "PermissionDenied", "Permission denied") +
                       listed("p/z:", "p/z\u02D0") + prompt(2));
  EXPECT_EQ(r.err, "");
}

TEST(Walk, UnreadableBaseIsItsOnlyItem) {
  FixtureTree tree;
  tree.file("p/a:");
  tree.chmod("p", 0);
  tree.give_to(kNobody, kNobody);
  const RunResult r = list_only(tree, {"p"}, true);
  // A walk error alone does not make the run fail: with no pair to offer there is no prompt, and
  // the status is 0.
  EXPECT_EQ(r.out, kBanner + walk_error("p", 13, "PermissionDenied", "Permission denied") +
                       "Nothing to do.\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Walk, DirectoryThatMayBeReadButNotSearchedListsItsNamesOnly) {
  // Without search permission no entry can be queried: a subdirectory there
  // counts as no directory, silently.
  FixtureTree tree;
  tree.file("p/r/f:");
  tree.file("p/r/sub:/deep:");
  tree.chmod("p/r", 0444);
  tree.give_to(kNobody, kNobody);
  const RunResult r = list_only(tree, {"p"}, true);
  EXPECT_EQ(r.out, kBanner + listed("p/r/f:", "p/r/f\u02D0") + listed("p/r/sub:", "p/r/sub\u02D0") +
                       prompt(2));
}

TEST(Walk, BaseBehindASearchlessDirectoryYieldsNothing) {
  FixtureTree tree;
  tree.file("p/in/a:");
  // Mode 0600 lets the owner read p but not search it, so p/in cannot be looked up. The run then
  // treats the base as no directory instead of reporting a walk error.
  tree.chmod("p", 0600);
  tree.give_to(kNobody, kNobody);
  const RunResult r = list_only(tree, {"p/in"}, true);
  EXPECT_EQ(r.out, kBanner + not_a_directory_note("p/in") + kNothingToDo);
}

TEST(Walk, ListsEveryKindOfEntryAndHiddenOnes) {
  FixtureTree tree;
  tree.fifo("p/pi:pe");
  tree.file("p/.a:b");
  tree.dir("p/.hid:den");
  const RunResult r = list_only(tree, {"p"});
  EXPECT_EQ(r.out, kBanner + listed("p/.a:b", "p/.a\u02D0b") +
                       listed("p/.hid:den", "p/.hid\u02D0den") + listed("p/pi:pe", "p/pi\u02D0pe") +
                       prompt(3));
}

TEST(Walk, NamesThatAreNotUnicodeAreSkippedButEntered) {
  FixtureTree tree;
  tree.file("p/\xFF:/a:");
  tree.file("p/b\xFE:");
  const RunResult r = list_only(tree, {"p"});
  // The directory \xFF: holds a colon too but gets no pair of its own, and neither does b\xFE:.
  // Only a: below it is offered, with the invalid byte shown as an escape in both paths.
  EXPECT_EQ(r.out,
            std::string(kBanner) + "\"p/\\xFF:/a:\" \u2192\n\"p/\\xFF:/a\u02D0\"\n\n" + kPrompt1);
}

TEST(Walk, ApostropheIsEscapedInBothPaths) {
  FixtureTree tree;
  tree.file("p/it's:here");
  const RunResult r = list_only(tree, {"p"});
  EXPECT_EQ(r.out, std::string(kBanner) + "\"p/it\\'s:here\" \u2192\n\"p/it\\'s\u02D0here\"\n\n" +
                       kPrompt1);
}

TEST(Walk, NamesThatNeedNothingPrintNothing) {
  FixtureTree tree;
  tree.file("p/fine.png");
  tree.file("p/sub/also fine.jpg");
  const RunResult r = list_only(tree, {"p"});
  EXPECT_EQ(r.out, kBanner + kNothingToDo);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace glyphmender::testing

namespace glyphmender::testing {
namespace {

// Moves on by one byte after each match, so overlapping matches count separately: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(Walk, FewDescriptorsListTheSameDeepChain) {
  FixtureTree tree;
  std::string dir = "p";
  for (int i = 0; i < 60; ++i) {
    dir += "/d" + std::to_string(i);
    tree.file(dir + "/f:");
  }
  const RunResult unlimited = list_only(tree, {"p"});
  RunOptions options = run_options(tree.root(), {"p"}, "n");
  // Far fewer than the 60 levels, so the walk cannot keep a descriptor open for each one. Since d
  // sorts before f, it goes down to the bottom before listing the files, deepest first, on the way
  // back up.
  options.max_open_files = 8;
  const RunResult limited = run_glyphmender(options);
  // Pins the unlimited run down first; otherwise two equally incomplete listings would compare as
  // equal.
  EXPECT_TRUE(unlimited.out.ends_with(prompt(60)));
  EXPECT_EQ(limited.out, unlimited.out);
  EXPECT_EQ(limited.err, "");
}

// Twenty levels of 230-byte names pass PATH_MAX at level 18: every level is
// listed all the same, and its entries are renamed in it, however long the
// path.
TEST(Walk, DirectoriesDeeperThanAPathMayBeAreListedAndRenamedIn) {
  FixtureTree tree;
  tree.dir("p");
  // Made by calls relative to each level, since the paths grow too long.
  const auto levels = [&](const std::function<void(int)>& at_each) {
    int fd = open(tree.path("p").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 20; ++i) {
      const std::string name = std::string(228, 'x') + std::to_string(10 + i);
      // The result is not checked because on the second pass the directory already exists; the
      // openat that follows shows whether the level is there.
      mkdirat(fd, name.c_str(), 0755);
      const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      // Closed before the check, so a failed openat leaves no descriptor behind.
      close(fd);
      ASSERT_GE(next, 0);
      fd = next;
      at_each(fd);
    }
    close(fd);
  };
  levels([](int fd) { close(openat(fd, "f:", O_WRONLY | O_CREAT, 0644)); });
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.out.find(kWalkErrorStart), std::string::npos) << r.out.substr(0, 300);
  // The closing quote and the arrow tie the match to the old path's line, so each pair counts
  // once.
  EXPECT_EQ(count_of(r.out, "/f:\" \u2192\n"), 20u);
  EXPECT_TRUE(r.out.ends_with(progress(20, 20) + kDone)) << r.out.substr(r.out.size() - 300);
  int renamed = 0;
  levels([&](int fd) {
    struct stat st;
    // The comparison is made before the addition, so each level that holds the new name adds one.
    renamed += fstatat(fd, "f\u02D0", &st, 0) == 0;
  });
  EXPECT_EQ(renamed, 20);
}

TEST(Walk, DotComponentsBelowASearchlessDirectoryAreSilent) {
  FixtureTree tree;
  tree.file("ns/sub/f:");
  tree.file("ns/.h/g:");
  tree.chmod("ns", 0444);
  tree.give_to(kNobody, kNobody);
  // Reading ns gives a pattern the names sub and .h, but anything looked up through them needs
  // search permission on ns, which 0444 withholds.
  for (const char* base : {"ns/*/.", "ns/*/..", "ns/.*"}) {
    SCOPED_TRACE(base);
    const RunResult r = list_only(tree, {base}, true);
    EXPECT_EQ(r.out, kBanner + kNothingToDo);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace glyphmender::testing

namespace glyphmender::testing {
namespace {

// p/l1 -> s/d1, and s/dK/lK+1 -> s/dK+1: the path of s/d42 through p holds
// 42 links, more than one lookup follows (40). Each s/dK holds f:K.
constexpr int kChain = 42;
// A relative link is resolved from the directory that holds it: s/d2/l3 with target ../d3 leads to
// s/d3. The last directory gets no link, so the chain ends without a dangling one. Only the f:K
// names hold a colon, which makes exactly kChain pairs.
void make_link_chain(const FixtureTree& tree) {
  tree.link("p/l1", "../s/d1");
  for (int k = 1; k <= kChain; ++k) {
    const std::string d = "s/d" + std::to_string(k);
    tree.file(d + "/f:" + std::to_string(k));
    if (k < kChain) tree.link(d + "/l" + std::to_string(k + 1), "../d" + std::to_string(k + 1));
  }
}

TEST(Walk, EntriesBehindMoreLinksThanALookupFollowsAreRenamedAtEveryDescriptorLimit) {
  std::vector<std::optional<unsigned>> limits = {std::nullopt};
  for (unsigned limit = 5; limit <= 64; ++limit) limits.push_back(limit);
  for (const auto& limit : limits) {
    SCOPED_TRACE("RLIMIT_NOFILE " + (limit ? std::to_string(*limit) : "as inherited"));
    // A new tree for each limit, because the run before has renamed the files.
    FixtureTree tree;
    make_link_chain(tree);
    RunOptions options = run_options(tree.root(), {"p"}, "y\n");
    options.max_open_files = limit;
    const RunResult r = run_glyphmender(options);
    EXPECT_EQ(count_of(r.out, "/f:"), static_cast<std::size_t>(kChain));
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out.substr(0, 300);
    EXPECT_EQ(r.out.find(kRenameFailed), std::string::npos);
    EXPECT_TRUE(r.out.ends_with(progress(kChain, kChain) + kDone));
    for (int k = 1; k <= kChain; ++k) {
      const std::string n = std::to_string(k);
      // Looked up directly under s, which passes through none of the links.
      EXPECT_TRUE(tree.exists("s/d" + n + "/f\u02D0" + n)) << k;
    }
  }
}

// Where a path leads, however many links it takes: its path without links,
// or "" when it leads nowhere.
std::string real(const std::string& path) {
  // O_PATH only locates the target, so the file or directory needs no read permission of its own.
  const int fd = open_by_components(AT_FDCWD, path, O_PATH | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[PATH_MAX];
  // The kernel's link for an open descriptor gives its path with symbolic links resolved. readlink
  // adds no terminating zero, so the returned length bounds the string.
  const ssize_t n =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer);
  close(fd);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

TEST(Walk, LinkStormListsEveryFileOnceAndReportsOnlyRealCycles) {
  // 300 directories in a random tree, each with f:N, and 300 links from
  // random directories to random directories, ancestors among them.
  constexpr int kDirs = 300;
  FixtureTree tree;
  std::vector<std::string> dirs = {"p/d0"};
  // A fixed seed makes the sequence of numbers repeatable; the unsigned arithmetic wraps by
  // definition.
  unsigned seed = 20261220;
  const auto random = [&seed](std::size_t below) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are dropped
    // before the remainder is taken.
    return static_cast<std::size_t>((seed >> 8) % below);
  };
  // Each directory hangs below one made earlier, so the directories alone form a tree and any
  // cycle comes from the links.
  for (int i = 1; i < kDirs; ++i)
    dirs.push_back(dirs[random(dirs.size())] + "/d" + std::to_string(i));
  for (int i = 0; i < kDirs; ++i) tree.file(dirs[i] + "/f:" + std::to_string(i));
  for (int i = 0; i < kDirs; ++i) {
    tree.link(dirs[random(kDirs)] + "/l" + std::to_string(i), tree.path(dirs[random(kDirs)]));
  }
  // Both runs can share one tree, since the answer "n" leaves it unchanged.
  for (const std::optional<unsigned> limit : {std::optional<unsigned>(), std::optional(12u)}) {
    SCOPED_TRACE(limit ? "RLIMIT_NOFILE 12" : "RLIMIT_NOFILE as inherited");
    RunOptions options = run_options(tree.root(), {"p"}, "n");
    options.max_open_files = limit;
    const RunResult r = run_glyphmender(options);
    // Hides the helper function of the same name inside this loop. Counting by real path is what
    // exposes a file listed twice through different links.
    std::map<std::string, int> listed;  // real path of each listed f:N -> times
    std::istringstream lines(r.out);
    std::size_t cycles = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.ends_with("\" \u2192")) {
        // Cuts off the space and the three bytes of the arrow, keeping the closing quote that
        // parse_quoted gets along with the path.
        const auto path = parse_quoted(line.substr(0, line.size() - 4));
        ASSERT_TRUE(path) << line;
        const std::string file = real(tree.path(*path));
        ASSERT_NE(file, "") << *path;
        ++listed[file];
      } else if (line.starts_with(kWalkErrorStart)) {
        // Only a link back into its own ancestry is reported.
        EXPECT_NE(line.find("code: 40,"), std::string::npos) << line;
        // Finds the closing quote of the path; the + 1 below keeps it in the text to parse.
        const std::size_t end = line.find("\", error: ");
        const auto path =
            parse_quoted(line.substr(kWalkErrorStart.size(), end + 1 - kWalkErrorStart.size()));
        ASSERT_TRUE(path) << line;
        const std::string target = real(tree.path(*path));
        ASSERT_NE(target, "") << *path;
        // Tries every directory the walk came through: for p/d0/l5 these are p/d0 and p. They are
        // compared by real path, because the walk may have reached them through other links.
        bool into_ancestry = false;
        for (std::size_t slash = path->rfind('/'); slash != std::string::npos && slash > 0;
             slash = path->rfind('/', slash - 1)) {
          into_ancestry |= real(tree.path(path->substr(0, slash))) == target;
        }
        EXPECT_TRUE(into_ancestry) << *path;
        ++cycles;
      }
    }
    // Together with the next check this means that no file is missing and none is listed twice.
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(kDirs));
    for (const auto& [file, times] : listed) EXPECT_EQ(times, 1) << file;
    // Without at least one cycle the ancestry check above would pass without having tested
    // anything.
    EXPECT_GT(cycles, 0u);
  }
}

}  // namespace
}  // namespace glyphmender::testing
