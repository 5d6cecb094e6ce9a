// Property: on hostile trees, repeated runs answered "y" lose nothing. Every
// regular file stays, exactly once, with its content; no two entries become
// one; every listed pair is either renamed or reported as failed.

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "base/quoted.h"
#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

// Grows random directory trees from fixed seeds and runs the program on each until it reports
// nothing to do or six runs have passed. An inventory taken before the first run is compared with
// one taken after the last, matched by inode, because a rename changes a path but not the inode
// behind it. In between, each run's output is parsed into pairs with a failure flag, and the new
// names are looked up on disk. The inventory walk hands its result over through a file-scope
// pointer, so two walks must not overlap.
struct Settings {
  const char* name;
  std::vector<std::string> options;
  // Must be true exactly when the options hold "-r": it picks which neighbour makes a colliding
  // pair in the tree.
  bool replacement;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Settings.
void PrintTo(const Settings& settings, std::ostream* out) { *out << settings.name; }

// Name pieces dense in what the rules touch.
const std::vector<std::string> kPieces = {
    "a", "b", "x", " ", ":", "?", "|", "<", ">", "\"", "\\", "*", "\u02D0", "\uFE56", "\u2F01",
    "\uFFFD", "\uFE64", ".jpg:large", ".jpg_large", ".jpg:small", ".jpeg.jpg", ".jpg.jpg",
    ".jpeg.jpeg", ".jpg", ".jpeg", ".", "\xFF", "\xE2\x80",
    // What the Windows set mends, and what it mends into.
    "\x01", "\t", "CON", "nul", "LPT1", "\u2401", "\uFE52", "\u2420", "\uFF4E"};

class HostileTree {
 public:
  HostileTree(const FixtureTree& tree, unsigned seed, bool replacement)
      : tree_(tree), random_(seed), replacement_(replacement) {}

  // Fills `dir` and recurses at depths 0 to 2 only. At depth 3 a draw of 45 to 64 falls through to
  // the link branches: a link to an earlier directory or, if there is none yet, a dangling one.
  void build(const std::string& dir, int depth) {
    tree_.dir(dir);
    const int count = pick(4, 10);
    // Keeps names distinct within this one directory, byte for byte; two of them may still be
    // rewritten to the same name.
    std::set<std::string> used;
    for (int i = 0; i < count; ++i) {
      std::string name = fresh_name(used);
      const std::string path = dir + "/" + name;
      const int kind = pick(0, 99);
      if (kind < 45) {
        tree_.file(path, "content of " + path + " " + std::to_string(random_()));
      } else if (kind < 65 && depth < 3) {
        // The directory is listed only once it is complete, so links drawn inside it cannot point
        // back at it; cycles come from the ".." links alone.
        build(path, depth + 1);
        directories_.push_back(path);
      } else if (kind < 72 && !directories_.empty()) {
        // A link to a directory made earlier, relative to the root.
        const std::string& target = directories_[pick(0, directories_.size() - 1)];
        // The target is plain text that no rename updates, so this link can dangle once a
        // directory on its target's path is renamed.
        tree_.link(path, tree_.path(target));
      } else if (kind < 76) {
        tree_.link(path, "missing-" + name);
      } else if (kind < 80) {
        tree_.fifo(path);
      } else if (kind < 86) {
        tree_.link(path, "..");  // a cycle back to the parent's parent
      } else if (kind < 93) {
        // A pair whose rewrite collides: "c:d" beside "cːd" (or "c?d" with -r).
        const std::string stem = "c" + std::to_string(i);
        const std::string a = stem + ":d";
        const std::string b = stem + (replacement_ ? "?d" : "\u02D0d");
        if (used.insert(a).second && used.insert(b).second) {
          tree_.file(dir + "/" + a, "left " + a);
          tree_.file(dir + "/" + b, "right " + b);
        }
      } else {
        // Near the name limit, so the rewrite (":" takes two bytes) is too long.
        std::string long_name(250, 'L');
        // 250 + 4 = 254 bytes still fits the limit of 255, while four two-byte replacements give
        // 250 + 8 = 258.
        long_name += "::::";
        if (used.insert(long_name).second) tree_.file(dir + "/" + long_name, "long");
      }
    }
  }

 private:
  // Both ends are included, so an index needs size() - 1 as `high`, and the container must not be
  // empty.
  int pick(std::size_t low, std::size_t high) {
    return static_cast<int>(std::uniform_int_distribution<std::size_t>(low, high)(random_));
  }

  std::string fresh_name(std::set<std::string>& used) {
    for (;;) {
      std::string name = pick(0, 4) == 0 ? "." : "";
      const int pieces = pick(1, 4);
      for (int i = 0; i < pieces; ++i) name += kPieces[pick(0, kPieces.size() - 1)];
      // A lone "." piece gives ".", and the same piece after the dot prefix gives "..": both
      // already exist in every directory.
      if (name == "." || name == ".." || name.size() > 255) continue;
      if (used.insert(name).second) return name;
    }
  }

  const FixtureTree& tree_;
  std::mt19937 random_;
  bool replacement_;
  std::vector<std::string> directories_;
};

struct Inventory {
  std::map<ino_t, std::string> files;  // inode -> size and content
  std::map<ino_t, std::string> links;  // inode -> target
  std::map<ino_t, int> seen;           // inode -> how often found
  std::size_t entries = 0;
};

// nftw passes no user data to its callback, so the inventory being filled is reached through here.
// It is valid only during a walk.
Inventory* current;

int record(const char* path, const struct stat* st, int type, struct FTW*) {
  ++current->entries;
  ++current->seen[st->st_ino];
  if (type == FTW_F && S_ISREG(st->st_mode)) {
    FILE* f = std::fopen(path, "rb");
    std::string content;
    char buffer[4096];
    std::size_t n;
    while (f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    if (f) std::fclose(f);
    // A file holding "long" is stored as "4:long", so a change of size or of bytes shows up in one
    // comparison.
    current->files[st->st_ino] = std::to_string(st->st_size) + ":" + content;
  } else if (type == FTW_SL || type == FTW_SLN) {
    char target[4096];
    const ssize_t n = readlink(path, target, sizeof target);
    // readlink adds no terminating null, so the length comes from its result; a failure (-1) gives
    // an empty target.
    current->links[st->st_ino] = std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  // Any other value would end the walk early and leave the inventory incomplete.
  return 0;
}

Inventory take_inventory(const std::string& root) {
  Inventory inventory;
  current = &inventory;
  // FTW_PHYS reports links without following them, so the ".." cycles end and no file is counted
  // again through a link.
  nftw(root.c_str(), record, 32, FTW_PHYS);
  return inventory;
}

// failed[i] belongs to pairs[i]. `failed` stays shorter if a progress report is absent, which the
// caller must rule out before indexing.
struct Listed {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<bool> failed;
  bool nothing_to_do = false;
};

// Reads the pairs out of a listing and which of them reported a failure.
Listed read_run(const std::string& out) {
  Listed result;
  if (out.ends_with("\n" + kNothingToDo)) {
    result.nothing_to_do = true;
    return result;
  }
  const std::size_t prompt = out.find("\nClean ");
  EXPECT_NE(prompt, std::string::npos) << out;
  // EXPECT does not leave the function, and the slicing below needs a real position.
  if (prompt == std::string::npos) return result;
  // The + 1 keeps the line break before the prompt, so the last listed line is terminated like the
  // others.
  const std::string listing = out.substr(kBanner.size(), prompt + 1 - kBanner.size());
  std::size_t pos = 0;
  while (pos < listing.size()) {
    const std::size_t end = listing.find('\n', pos);
    const std::string line = listing.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line.starts_with("i/o error: ") ||
        line.starts_with("Still refused by Windows: ")) {
      continue;
    }
    EXPECT_TRUE(line.ends_with(" \u2192")) << line;
    const auto from = parse_quoted(line.substr(0, line.size() - std::string(" \u2192").size()));
    // A pair takes two lines: the old name with the arrow, then the new name alone.
    const std::size_t next = listing.find('\n', pos);
    const auto to = parse_quoted(listing.substr(pos, next - pos));
    pos = next + 1;
    EXPECT_TRUE(from && to) << line;
    if (from && to) result.pairs.emplace_back(*from, *to);
  }
  // After the prompt: each pair's progress report, preceded by its failure.
  std::size_t at = out.find(kAnswers + "\n", prompt) + kAnswers.size() + 1;
  for (std::size_t i = 0; i < result.pairs.size(); ++i) {
    const std::size_t report = out.find(kProgressStart, at);
    EXPECT_NE(report, std::string::npos);
    if (report == std::string::npos) break;
    // Only the text between the previous report and this one is searched, so a failure is charged
    // to its own pair.
    result.failed.push_back(out.substr(at, report - at).find("Rename failed: ") !=
                            std::string::npos);
    // One past the start of this report, or the next search would find the same one again.
    at = report + 1;
  }
  EXPECT_TRUE(out.ends_with(kDone));
  return result;
}

class NoDataLoss : public ::testing::TestWithParam<Settings> {};

TEST_P(NoDataLoss, RepeatedRunsKeepEveryFile) {
  constexpr unsigned kSeeds = 80;
  // Bounds the loop for trees where pairs that fail keep being listed.
  constexpr int kMaxRuns = 6;
  std::size_t entries = 0, runs = 0, renamed = 0, failures = 0;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    FixtureTree tree;
    HostileTree(tree, seed, GetParam().replacement).build("t", 0);
    const Inventory before = take_inventory(tree.path("t"));
    entries += before.entries;

    for (int run = 0; run < kMaxRuns; ++run) {
      RunOptions options;
      // Running from the root with "t" as the base makes the listed paths relative to the root, as
      // tree.path() takes them below.
      options.cwd = tree.root();
      options.args = GetParam().options;
      options.args.push_back("t");
      options.input = "y\n";
      const RunResult r = run_glyphmender(options);
      ++runs;
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      ASSERT_EQ(r.err, "");
      const Listed listed = read_run(r.out);
      if (listed.nothing_to_do) break;
      ASSERT_EQ(listed.failed.size(), listed.pairs.size());
      for (std::size_t i = 0; i < listed.pairs.size(); ++i) {
        if (listed.failed[i]) {
          ++failures;
          continue;
        }
        ++renamed;
        // The new name is there, unless a later rename of this run moved a
        // directory on its path away (reached through a link, the path's
        // directory part can be renamed after the entry itself).
        const std::string& to = listed.pairs[i].second;
        const std::string parent = to.substr(0, to.rfind('/'));
        struct stat st;
        // stat follows links, since the parent may be reached through one; lstat then checks the
        // entry itself, which may be a dangling link.
        if (stat(tree.path(parent).c_str(), &st) == 0) {
          EXPECT_EQ(lstat(tree.path(to).c_str(), &st), 0) << "renamed but missing: " << to;
        }
      }
    }

    const Inventory after = take_inventory(tree.path("t"));
    EXPECT_EQ(after.entries, before.entries) << "an entry was lost or merged";
    for (const auto& [inode, content] : before.files) {
      const auto found = after.files.find(inode);
      // Has to be an ASSERT, as the next line dereferences the iterator.
      ASSERT_NE(found, after.files.end()) << "file lost";
      EXPECT_EQ(found->second, content);
      EXPECT_EQ(after.seen.at(inode), 1);
    }
    // Compares whole maps: the same link inodes with the same target text, so a link may be
    // renamed but not retargeted.
    EXPECT_EQ(after.links, before.links);
  }
  std::cout << GetParam().name << ": " << kSeeds << " seeds, " << entries << " entries, " << runs
            << " runs, " << renamed << " renames, " << failures << " reported failures\n";
}

// The last argument turns each name into part of the test's name, so names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Settings, NoDataLoss,
                         ::testing::Values(Settings{"defaults", {}, false},
                                           Settings{"full", {"-f"}, false},
                                           Settings{"replacement", {"-r"}, true},
                                           Settings{"full_replacement", {"-f", "-r"}, true},
                                           Settings{"windows", {"-w", "-e"}, false},
                                           Settings{"windows_replacement", {"-w", "-r"}, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace glyphmender::testing
