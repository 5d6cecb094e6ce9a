// A preview (--dry-run) that lists the plan and touches nothing, the
// version, and the notes for a base that nothing was looked at in.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

namespace fs = std::filesystem;

// Every entry below the root (links not followed) with its inode and times
// of change, and for a file its content: a dry run leaves all as it was.
std::map<std::string, std::string> state(const FixtureTree& tree) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(tree.root())) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    std::string what = std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_nsec) + " " +
                       std::to_string(st.st_ctim.tv_nsec);
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      what += " " + text.str();
    }
    out[fs::relative(e.path(), tree.root()).string()] = what;
  }
  return out;
}

std::string would_clean(std::size_t total) {
  return "\nWould clean " + std::to_string(total) + " files (dry run).\n";
}

// The plan as any run lists it, a last line, status 0; standard input is
// never read (it is closed here), and nothing on disk changes: no rename,
// no journal, no record.
TEST(DryRun, ListsThePlanAndTouchesNothing) {
  FixtureTree tree;
  tree.file("p/a:b", "a");
  tree.file("p/d:x/c?d", "c");
  tree.file("p/A.jpg");
  tree.file("p/a.jpg");
  tree.dir("home");
  const std::string log = tree.path("log");
  const auto run = [&](std::vector<std::string> args) {
    RunOptions options = run_options(tree.root(), std::move(args), "");
    options.stdin_mode = Stdin::Closed;
    options.home = tree.path("home");
    return run_glyphmender(options);
  };
  const auto before = state(tree);
  RunResult r = run({"-n", "p"});
  EXPECT_EQ(r.out, kBanner + listed("p/a:b", "p/a\u02D0b") + listed("p/d:x", "p/d\u02D0x") +
                       listed("p/d:x/c?d", "p/d:x/c\uFE56d") + would_clean(3));
  EXPECT_EQ(r.status, 0);
  r = run({"--dry-run", "-w", "--log", log, "p"});
  EXPECT_EQ(r.out, kBanner + listed("p/a.jpg", "p/a (2).jpg") + listed("p/a:b", "p/a\u02D0b") +
                       listed("p/d:x", "p/d\u02D0x") + listed("p/d:x/c?d", "p/d:x/c\uFE56d") +
                       would_clean(4));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(state(tree), before);  // no log made, no journal, no rename

  // An undo previews the same way.
  ASSERT_EQ(run_glyphmender(run_options(tree.root(), {"--log", log, "p"}, "y\n")).status, 0);
  const auto renamed = state(tree);
  r = run({"--undo", log, "-n"});
  EXPECT_TRUE(r.out.starts_with(undo_banner(log))) << r.out;
  // Two renames made: the run renamed d:x before what it holds.
  EXPECT_TRUE(r.out.ends_with("\nWould undo 2 renames (dry run).\n")) << r.out;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(state(tree), renamed);
  // Nothing to do is said as by any run.
  EXPECT_EQ(run({"-n", "home"}).out, kBanner + kNothingToDo);
}

// A preview read only in part (`glyphmender -n DIR | head`) has changed
// nothing: its reader going away ends it quietly, where any other run's
// output failing is a fatal stop.
TEST(DryRun, AReaderThatStopsReadingEndsItQuietly) {
  FixtureTree tree;
  // Far more listing than the pipe holds, so that it fails either way.
  for (int i = 0; i < 3000; ++i) tree.file("p/a picture of some length:" + std::to_string(i));
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "dry run" : "run");
    RunOptions options = run_options(
        tree.root(), dry ? std::vector<std::string>{"-n", "p"} : std::vector<std::string>{"p"},
        "n\n");
    options.close_stdout_after = 512;
    const RunResult r = run_glyphmender(options);
    EXPECT_EQ(r.err,
              dry ? "" : "glyphmender: failed printing to stdout: Broken pipe (os error 32)\n");
    EXPECT_EQ(r.status, dry ? 0 : 101);
  }
  EXPECT_TRUE(tree.exists("p/a picture of some length:0"));
}

TEST(Version, PrintsTheProjectsVersion) {
  for (const char* word : {"--version", "-V"}) {
    const RunResult r = run_glyphmender(run_options("/", {word}, ""));
    EXPECT_EQ(r.out, std::string("glyphmender ") + GLYPHMENDER_VERSION + "\n");
    EXPECT_EQ(r.status, 0);
  }
  // Like --help, it acts where the reading reaches it.
  EXPECT_TRUE(
      run_glyphmender(run_options("/", {"a", "b", "-V"}, "")).out.starts_with("Unknown arg"));
}

// A base that nothing was looked at in says so after the banner; the run
// still ends with "Nothing to do." and status 0. A pattern that matches
// nothing gets no note.
TEST(NothingLookedAt, TheBaseIsNamedWhenItIsNoDirectory) {
  FixtureTree tree;
  tree.file("notes.txt");
  tree.dir("photos");
  struct Row {
    std::string base;
    std::string note;
  };
  const Row rows[] = {
      {"missing", not_a_directory_note("missing")},
      {"notes.txt", not_a_directory_note("notes.txt")},
      {"-x", not_an_option_note("-x")},
      {"--FULL", not_an_option_note("--FULL")},
      {"photos/20??", ""},
      {"photos", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    const RunResult r = run_glyphmender(run_options(tree.root(), {row.base}, "y\n"));
    EXPECT_EQ(r.out, kBanner + row.note + kNothingToDo);
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
}  // namespace glyphmender::testing
