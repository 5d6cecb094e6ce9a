// What a run promises while others change the tree: every rename stays in
// the directory the scan listed and replaces nothing; an interrupt stops it
// between two renames; a run short of memory stops before renaming.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

namespace fs = std::filesystem;

// `count` files "f:N" holding `content` in `dir` of the tree.
void files(const FixtureTree& tree, const std::string& dir, int count, const std::string& content) {
  for (int i = 0; i < count; ++i) tree.file(dir + "/f:" + std::to_string(i), content);
}

// Every name below `dir` (links not followed) with its content, sorted.
std::vector<std::string> contents(const FixtureTree& tree, const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(tree.path(dir))) {
    const std::string name = e.path().filename();
    out.push_back(name + "=" + (e.is_regular_file() ? tree.read(dir + "/" + name) : "?"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string not_found_progress(int failures, int done, int total) {
  std::string out;
  for (int i = 0; i < failures; ++i) {
    out += kNotFound + progress(done, total);
  }
  return out;
}

// Runs on base "p", answering yes once `dir` has been moved to dir.moved and
// a link to "outside" put in its place.
RunResult run_swapping_at_prompt(const FixtureTree& tree, const std::string& dir) {
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.before_answer = [&] {
    fs::rename(tree.path(dir), tree.path(dir + ".moved"));
    fs::create_directory_symlink(tree.path("outside"), tree.path(dir));
  };
  return run_glyphmender(options);
}

TEST(Safety, DirectorySwappedForALinkOutsideAtThePromptIsNotRenamedThrough) {
  FixtureTree tree;
  files(tree, "p/d", 3, "inside");
  tree.file("p/z:");
  files(tree, "outside", 3, "outside");
  const auto outside_before = contents(tree, "outside");
  const RunResult r = run_swapping_at_prompt(tree, "p/d");
  std::string listing;
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    listing += listed("p/d/f:" + n, "p/d/f\u02D0" + n);
  }
  EXPECT_EQ(r.out, kBanner + listing + listed("p/z:", "p/z\u02D0") + prompt(4) +
                       not_found_progress(3, 0, 4) + progress(1, 4) + kDone);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(contents(tree, "outside"), outside_before);
  EXPECT_EQ(contents(tree, "p/d.moved").size(), 3u);
  EXPECT_TRUE(tree.exists("p/d.moved/f:0"));
}

TEST(Safety, BaseSwappedForALinkOutsideAtThePromptIsNotRenamedThrough) {
  FixtureTree tree;
  files(tree, "p", 3, "inside");
  files(tree, "outside", 3, "outside");
  const auto outside_before = contents(tree, "outside");
  const RunResult r = run_swapping_at_prompt(tree, "p");
  EXPECT_TRUE(r.out.ends_with(prompt(3) + not_found_progress(3, 0, 3) + kDone)) << r.out;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(contents(tree, "outside"), outside_before);
  EXPECT_TRUE(tree.exists("p.moved/f:2"));
}

// Flips `link` between two targets until killed, each flip atomic.
pid_t start_flipping(const std::string& link, const std::string& a, const std::string& b) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string temporary = link + ".flip";
    for (bool to_a = false;; to_a = !to_a) {
      unlink(temporary.c_str());
      if (symlink((to_a ? a : b).c_str(), temporary.c_str()) != 0) _exit(1);
      if (rename(temporary.c_str(), link.c_str()) != 0) _exit(1);
    }
  }
  return pid;
}

TEST(Safety, LinkFlippedBetweenTwoDirectoriesDuringTheRenamesMovesNothingAcross) {
  FixtureTree tree;
  constexpr int kFiles = 5000;
  files(tree, "a", kFiles, "a");
  files(tree, "b", kFiles, "b");
  tree.link("p/l", tree.path("a"));
  const auto b_before = contents(tree, "b");
  pid_t flipper = -1;
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.before_answer = [&] {
    flipper = start_flipping(tree.path("p/l"), tree.path("a"), tree.path("b"));
  };
  const RunResult r = run_glyphmender(options);
  ASSERT_GT(flipper, 0);
  kill(flipper, SIGKILL);
  waitpid(flipper, nullptr, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with(kDone));
  // b was never listed: nothing in it changed. a still holds every one of
  // its files, each under its old or its new name.
  EXPECT_EQ(contents(tree, "b"), b_before);
  const auto a_after = contents(tree, "a");
  ASSERT_EQ(a_after.size(), static_cast<std::size_t>(kFiles));
  for (const std::string& entry : a_after) ASSERT_TRUE(entry.ends_with("=a")) << entry;
}

TEST(Safety, InterruptDuringTheRenamesStopsBetweenTwoAndEndsBySignal) {
  FixtureTree tree;
  constexpr int kFiles = 20000;
  files(tree, "p", kFiles, "");
  bool sent = false;
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.on_output = [&](pid_t pid, const std::string& out) {
    if (!sent && out.find(kProgressStart) != std::string::npos) {
      kill(pid, SIGINT);
      sent = true;
    }
  };
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.status, 128 + SIGINT);
  ASSERT_TRUE(r.out.ends_with(" \n")) << r.out.substr(r.out.size() - 100);
  EXPECT_EQ(r.out.find("Done."), std::string::npos);
  const std::size_t last = r.out.rfind(kProgressStart);
  ASSERT_NE(last, std::string::npos);
  const std::string report = r.out.substr(last + kProgressStart.size());
  const int reported = std::stoi(report);
  EXPECT_EQ(report, std::to_string(reported) + "/" + std::to_string(kFiles) + " \n");
  int renamed = 0;
  int total = 0;
  for (const auto& e : fs::directory_iterator(tree.path("p"))) {
    ++total;
    if (e.path().filename().string().find(':') == std::string::npos) ++renamed;
  }
  EXPECT_EQ(total, kFiles);
  EXPECT_EQ(renamed, reported);
  EXPECT_LT(reported, kFiles);
}

TEST(Safety, InterruptAtThePromptSendsTheListingAndRenamesNothing) {
  FixtureTree tree;
  tree.file("p/a:");
  bool sent = false;
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.on_output = [&](pid_t pid, const std::string& out) {
    if (!sent && out.ends_with(prompt(1))) {
      kill(pid, SIGTERM);
      sent = true;
    }
  };
  options.before_answer = [] { usleep(200 * 1000); };
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.out, kBanner + listed("p/a:", "p/a\u02D0") + prompt(1) + "\n");
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_TRUE(tree.exists("p/a:"));
}

TEST(Safety, RunShortOfMemoryIsAFatalStopBeforeAnyRename) {
#ifdef GLYPHMENDER_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  FixtureTree tree;
  // Long names, so that the listing and the plan need far more than the
  // limit leaves.
  const std::string tail(240, 'x');
  for (int i = 0; i < 15000; ++i) tree.file("p/f:" + std::to_string(i) + tail);
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.max_memory = std::size_t{8} << 20;
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.err, "glyphmender: out of memory\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out.find("Clean "), std::string::npos);
  EXPECT_TRUE(tree.exists("p/f:0" + tail));
  EXPECT_TRUE(tree.exists("p/f:14999" + tail));
}

// A journal `journal` below `home` as a run killed while it claimed `name`
// in `dir` of the tree leaves it (its run ended, so the journal is
// unlocked), and the empty placeholder at that name, marked as that run
// marks it, unless it is `gone` since.
void plant_killed_claim(const FixtureTree& tree, const std::string& home, const std::string& dir,
                        const std::string& name, const std::string& journal = "claims-1",
                        bool gone = false) {
  constexpr std::int64_t kMark = 2004;
  if (!gone) {
    tree.file(dir + "/" + name);
    const timespec times[2] = {{kMark, 0}, {kMark, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path(dir + "/" + name).c_str(), times, 0), 0);
  }
  struct stat st;
  ASSERT_EQ(lstat(tree.path(dir).c_str(), &st), 0);
  const std::string note = "P" + std::to_string(std::time(nullptr)) + " " +
                           std::to_string(st.st_dev) + " " + std::to_string(kMark) + "\n" +
                           fs::canonical(tree.path(dir)).string() + std::string(1, '\0') + name +
                           std::string(1, '\0');
  tree.dir(home + "/.local/state/glyphmender");
  tree.file(home + "/.local/state/glyphmender/" + journal, note);
}

// A dry undo beside what killed runs left reads their journals (an undo's
// placeholder at an old name is its to finish, no clash) and sweeps
// nothing, not even a note whose placeholder is gone: the journals stay,
// for the run that finishes or sweeps them.
TEST(Safety, ADryUndoBesideKilledRunsJournalsSweepsNothing) {
  FixtureTree tree;
  tree.file("p/a\u02D0b", "mine");
  const std::string record = tree.path("record");
  tree.file("record", "# glyphmender run in " + quoted(fs::canonical(tree.root()).string()) +
                          " at 2026-12-20T14:03:11Z\nrenamed \"p/a:b\" \u2192 \"p/a\u02D0b\"\n");
  plant_killed_claim(tree, "home", "p", "a:b");
  plant_killed_claim(tree, "home", "p", "gone", "claims-2", true);
  const auto run = [&](std::vector<std::string> args, std::string input) {
    RunOptions options = run_options(tree.root(), std::move(args), std::move(input));
    options.home = tree.path("home");
    return run_glyphmender(options);
  };
  for (const auto& args : {std::vector<std::string>{"-n", "p"}, {"--undo", record, "-n"}}) {
    const RunResult r = run(args, "");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Cannot undo"), std::string::npos) << r.out;
    EXPECT_EQ(tree.read("p/a:b"), "");
    EXPECT_TRUE(tree.exists("home/.local/state/glyphmender/claims-1"));
    EXPECT_TRUE(tree.exists("home/.local/state/glyphmender/claims-2"));
  }
  // The undo that renames finishes the claim, and both journals go.
  const RunResult r = run({"--undo", record}, "y\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(tree.read("p/a:b"), "mine");
  EXPECT_FALSE(tree.exists("p/a\u02D0b"));
  EXPECT_FALSE(tree.exists("home/.local/state/glyphmender/claims-1"));
  EXPECT_FALSE(tree.exists("home/.local/state/glyphmender/claims-2"));
}

// Root with another user's HOME (sudo -E, su -m): the same journal planted
// there is never read, and nothing is made below that home.
TEST(Safety, AJournalBelowAnotherUsersHomeIsNeverRead) {
  FixtureTree tree;
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to be the other user's root";
  tree.file("p/a:b", "mine");
  plant_killed_claim(tree, "home", "p", "a\u02D0b");  // root's own placeholder
  for (const char* path :
       {"home", "home/.local", "home/.local/state", "home/.local/state/glyphmender",
        "home/.local/state/glyphmender/claims-1"}) {
    ASSERT_EQ(lchown(tree.path(path).c_str(), kNobody, kNobody), 0);
  }
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.home = tree.path("home");
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.out,
            kBanner + listed("p/a:b", "p/a\u02D0b") + prompt(1) + kExists + progress(0, 1) + kDone);
  EXPECT_EQ(tree.read("p/a:b"), "mine");
  EXPECT_EQ(tree.read("p/a\u02D0b"), "");
  EXPECT_TRUE(tree.exists("home/.local/state/glyphmender/claims-1"));
}

}  // namespace
}  // namespace glyphmender::testing
