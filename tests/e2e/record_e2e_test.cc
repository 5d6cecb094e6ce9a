// The record of renames (--log) and the run that undoes them (--undo): the
// record names exactly the renames made, as they are made, and an undo
// gives every entry its old path back, refusing what would replace.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/quoted.h"
#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry below `root` (links not followed): its relative path, its
// inode and, for a file, its content.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    std::string what = std::to_string(st.st_ino);
    if (S_ISREG(st.st_mode)) what += " " + read_file(e.path());
    out[fs::relative(e.path(), root).string()] = what;
  }
  return out;
}

// The (old, new) paths of the record's "renamed" lines.
std::vector<std::pair<std::string, std::string>> renamed_records(const std::string& log) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("renamed ")) continue;
    std::size_t pos = 8;
    auto from = read_quoted(line, pos);
    pos += std::string(" \u2192 ").size();
    auto to = read_quoted(line, pos);
    EXPECT_TRUE(from && to) << line;
    if (from && to) out.emplace_back(*from, *to);
  }
  return out;
}

RunResult run_in(const std::string& cwd, std::vector<std::string> args) {
  return run_glyphmender(run_options(cwd, std::move(args), "y\n"));
}

// Runs until nothing is left to do; every run appends to `log`.
void rename_until_done(const std::string& cwd, std::vector<std::string> args) {
  for (int run = 0; run < 10; ++run) {
    const RunResult r = run_in(cwd, args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    if (r.out.ends_with(kNothingToDo)) return;
  }
  FAIL() << "the plan never emptied";
}

TEST(Record, RenamesOfManyRunsAreUndoneExactlyAndTheUndoCanBeUndone) {
  FixtureTree tree;
  // Nested renamed directories, look-alikes that stood in names before,
  // a line break and bytes that are not UTF-8, reached through a link.
  tree.file("real/a:b/c?d/e|f.jpg:large", "deep");
  tree.file("real/a:b/c?d/plain", "plain");
  tree.file("real/x\u02D0y:z", "had a look-alike");
  tree.file("real/line\nbreak:\xFF.jpg_large", "odd bytes");
  tree.file("real/a\u02D0b.txt", "beside");
  tree.dir("real/empty:dir");
  tree.link("pics", "real");
  tree.dir("elsewhere");
  const auto before = snapshot(tree.path("real"));
  const std::string log = tree.path("renames.log");

  rename_until_done(tree.root(), {"-w", "-e", "--log", log, "pics"});
  const auto renamed = snapshot(tree.path("real"));
  ASSERT_NE(renamed, before);
  ASSERT_EQ(renamed.size(), before.size());

  // From another directory, recording the undo in turn.
  const std::string undo_log = tree.path("undo.log");
  RunResult r = run_in(tree.path("elsewhere"), {"--undo", log, "--log", undo_log});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with(undo_banner(log))) << r.out;
  const std::size_t undone = renamed_records(log).size();
  EXPECT_NE(r.out.find(undo_prompt(undone)), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with(undo_progress(undone, undone) + kDone)) << r.out;
  EXPECT_EQ(snapshot(tree.path("real")), before);

  r = run_in(tree.root(), {"--undo=" + undo_log});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(snapshot(tree.path("real")), renamed);
}

TEST(Record, AnUndoRefusesATakenNameReportsAMissingEntryAndUndoesTheRest) {
  FixtureTree tree;
  tree.file("d/a:", "a");
  tree.file("d/b:", "b");
  tree.file("d/c:", "c");
  const std::string log = tree.path("log");
  ASSERT_EQ(run_in(tree.root(), {"--log", log, "d"}).status, 0);
  tree.file("d/a:", "new a");
  fs::remove(tree.path("d/b\u02D0"));

  const RunResult r = run_in(tree.root(), {"--undo", log});
  const std::string d = tree.path("d") + "/";
  EXPECT_NE(r.out.find("Cannot undo " + quoted(d + "a\u02D0") + " \u2192 " + quoted(d + "a:") +
                       ": Os { code: 17, kind: AlreadyExists, message: \"File exists\" }\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("Cannot undo " + quoted(d + "b\u02D0") + " \u2192 " + quoted(d + "b:") +
                 ": Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(listed(d + "c\u02D0", d + "c:")), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with(undo_prompt(1) + undo_progress(1, 1) + kDone)) << r.out;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree.list(), (std::vector<std::string>{"d", "d/a:", "d/a\u02D0", "d/c:", "log"}));
  EXPECT_EQ(tree.read("d/a:"), "new a");
  EXPECT_EQ(tree.read("d/a\u02D0"), "a");
}

// A directory on a recorded path swapped for a link right after the run,
// in the same second, leads elsewhere: the undo does not follow it.
TEST(Record, AnUndoDoesNotFollowALinkMadeRightAfterTheRun) {
  FixtureTree tree;
  tree.file("A/sub/x:y", "renamed");
  tree.file("other/x\u02D0y", "another file");
  const std::string log = tree.path("log");
  ASSERT_EQ(run_in(tree.root(), {"--log", log, "A"}).status, 0);
  fs::rename(tree.path("A/sub"), tree.path("moved"));
  tree.link("A/sub", tree.path("other"));

  const RunResult r = run_in(tree.root(), {"--undo", log});
  const std::string sub = tree.path("A/sub") + "/";
  EXPECT_EQ(r.out, undo_banner(log) + "Cannot undo " + quoted(sub + "x\u02D0y") + " \u2192 " +
                       quoted(sub + "x:y") + ": a symbolic link on its path, " +
                       quoted(tree.path("A/sub")) + ", was made after the run\n" + kNothingToDo);
  EXPECT_EQ(tree.read("other/x\u02D0y"), "another file");
  EXPECT_EQ(tree.read("moved/x\u02D0y"), "renamed");
}

TEST(Record, ARecordWithALineNotItsOwnChangesNothing) {
  FixtureTree tree;
  tree.file("d/a:", "a");
  const std::string log = tree.path("log");
  ASSERT_EQ(run_in(tree.root(), {"--log", log, "d"}).status, 0);
  std::ofstream(log, std::ios::app) << "renamed \"d/x\" to \"d/y\"\n";
  const auto renamed = tree.list();
  const RunResult r = run_in(tree.root(), {"--undo", log});
  EXPECT_EQ(r.out, undo_banner(log) + "Line 3 of " + quoted(log) +
                       " is not a record of a rename: nothing was undone.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tree.list(), renamed);
}

TEST(Record, ALogThatCannotBeOpenedOrWrittenStopsBeforeAnyRename) {
  FixtureTree tree;
  tree.file("d/a:", "a");
  RunResult r = run_in(tree.root(), {"--log", tree.path("missing/log"), "d"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "glyphmender: Failed to open the log: " + quoted(tree.path("missing/log")) +
                ": Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n");
  EXPECT_EQ(r.status, 101);
  if (access("/dev/full", W_OK) == 0) {
    r = run_in(tree.root(), {"--log", "/dev/full", "d"});
    EXPECT_EQ(r.err,
              "glyphmender: Failed to write the log: \"/dev/full\": Os { code: 28, kind: "
              "Other, message: \"No space left on device\" }\n");
    EXPECT_EQ(r.status, 101);
  }
  EXPECT_TRUE(tree.exists("d/a:"));
  r = run_in(tree.root(), {"--undo", tree.path("missing/log")});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(r.err.starts_with("glyphmender: Failed to read the log: ")) << r.err;
}

// Killed at random instants of its renames, a run leaves a record of every
// rename on disk, but at most the one in flight.
TEST(Record, ARunKilledAnywhereRecordsEveryRenameButAtMostTheLast) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    FixtureTree tree;
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) tree.file("d/f:" + std::to_string(i), "x");
    const std::string log = tree.path("log");
    const std::size_t kill_after = 1 + random() % (kFiles - 1);
    RunOptions options = run_options(tree.root(), {"--log", log, "d"}, "y\n");
    options.on_output = [&](pid_t pid, const std::string& out) {
      if (out.find(progress(kill_after, kFiles)) != std::string::npos) kill(pid, SIGKILL);
    };
    run_glyphmender(options);
    std::set<std::string> on_disk;
    for (int i = 0; i < kFiles; ++i) {
      if (tree.exists("d/f\u02D0" + std::to_string(i))) on_disk.insert(std::to_string(i));
    }
    std::set<std::string> recorded;
    for (const auto& [from, to] : renamed_records(log)) recorded.insert(from.substr(4));
    for (const std::string& i : recorded) EXPECT_TRUE(on_disk.contains(i)) << i;
    EXPECT_LE(on_disk.size(), recorded.size() + 1);
    EXPECT_GE(on_disk.size(), kill_after);
  }
}

// Between two renames the record of the first is written: strace shows
// each rename followed by a write to the log, before the next rename.
TEST(Record, EachRecordIsWrittenBeforeTheNextRenameStarts) {
  if (const std::string why = strace_unusable(); !why.empty()) GTEST_SKIP() << why;
  FixtureTree tree;
  for (int i = 0; i < 20; ++i) tree.file("d/f:" + std::to_string(i), "x");
  const std::string log = tree.path("log");
  const std::string trace = tree.path("trace");
  RunOptions options = run_options(tree.root(), {"--log", log, "d"}, "y\n");
  options.under = {kStrace, "-qq", "-s", "4096",
                   "-o",    trace, "-e", "trace=openat,renameat2,renameat,write"};
  ASSERT_EQ(run_glyphmender(options).status, 0);
  std::istringstream lines(read_file(trace));
  std::string log_write;  // "write(N, " for the log's descriptor N
  int renames = 0;
  int records = 0;
  bool recorded_since = true;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("openat(") && line.find("\"" + log + "\"") != std::string::npos) {
      log_write = "write(" + line.substr(line.rfind("= ") + 2) + ", ";
    } else if (line.starts_with("rename")) {
      EXPECT_TRUE(recorded_since) << line;
      recorded_since = false;
      ++renames;
    } else if (!log_write.empty() && line.starts_with(log_write + "\"renamed ")) {
      EXPECT_FALSE(recorded_since) << line;  // one line per rename
      recorded_since = true;
      ++records;
    }
  }
  EXPECT_FALSE(log_write.empty());
  EXPECT_EQ(renames, 20);
  EXPECT_EQ(records, 20);
}

// A record nobody reads (a FIFO) holds the run only until a signal: while
// its open waits for a reader, and while a write waits for room.
TEST(Record, ARecordThatWaitsForItsReaderEndsByASignal) {
  FixtureTree tree;
  for (int i = 0; i < 3000; ++i) tree.file("d/f:" + std::to_string(i));
  const std::string fifo = tree.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "a reader that reads nothing" : "no reader");
    // A reader that opens the FIFO and never reads from it.
    const int held = reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    RunOptions options = run_options(tree.root(), {"--log", fifo, "d"}, "y\n");
    options.stdout_mode = Stdout::Unread;
    bool ended = false;
    options.while_unread = [&](pid_t pid, int out) {
      // Read the listing, so that only the record can hold the run.
      const pid_t drain = fork();
      if (drain == 0) {
        char buffer[65536];
        while (read(out, buffer, sizeof buffer) > 0) {
        }
        _exit(0);
      }
      usleep(500 * 1000);
      kill(pid, SIGINT);
      ended = ends_within(pid, 5000);
      if (!ended) kill(pid, SIGKILL);
      waitpid(drain, nullptr, 0);
    };
    const RunResult r = run_glyphmender(options);
    EXPECT_TRUE(ended) << "still waiting 5 s after SIGINT";
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    if (held >= 0) close(held);
  }
}

TEST(Record, ARecordThatCannotReachTheDiskIsAFatalStop) {
  if (const std::string why = strace_unusable(); !why.empty()) GTEST_SKIP() << why;
  FixtureTree tree;
  tree.file("d/a:");
  const std::string log = tree.path("log");
  RunOptions options = run_options(tree.root(), {"--log", log, "d"}, "y\n");
  options.under = {kStrace, "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:error=EIO"};
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.err, "glyphmender: Failed to write the log: " + quoted(log) +
                       ": Os { code: 5, kind: Other, message: \"Input/output error\" }\n");
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(tree.exists("d/a\u02D0"));
  EXPECT_EQ(renamed_records(log).size(), 1u);  // the rename done stays recorded
}

// The same when the run ends by a signal (which came as the first rename
// began): the message comes, and the run still ends by that signal.
TEST(Record, ARecordThatCannotReachTheDiskIsSaidWhenASignalEndsTheRun) {
  if (const std::string why = strace_unusable(); !why.empty()) GTEST_SKIP() << why;
  struct Row {
    const char* signal_name;
    int signal;
    bool undo;
  };
  for (const Row& row : {Row{"SIGINT", SIGINT, false}, Row{"SIGHUP", SIGHUP, false},
                         Row{"SIGTERM", SIGTERM, false}, Row{"SIGTERM", SIGTERM, true}}) {
    SCOPED_TRACE(std::string(row.signal_name) + (row.undo ? ", an undo" : ""));
    FixtureTree tree;
    tree.file("d/a:");
    tree.file("d/b:");
    const std::string log = tree.path("log");
    const std::string undo_log = tree.path("undo.log");
    if (row.undo) {
      ASSERT_EQ(run_in(tree.root(), {"--log", log, "d"}).status, 0);
    }
    const std::vector<std::string> args =
        row.undo ? std::vector<std::string>{"--undo", log, "--log", undo_log}
                 : std::vector<std::string>{"--log", log, "d"};
    RunOptions options = run_options(tree.root(), args, "y\n");
    options.under = {kStrace, "-f",
                     "-o",    "/dev/null",
                     "-e",    "trace=renameat2,fsync",
                     "-e",    std::string("inject=renameat2:signal=") + row.signal_name + ":when=1",
                     "-e",    "inject=fsync:error=EIO"};
    const RunResult r = run_glyphmender(options);
    EXPECT_EQ(r.err, "glyphmender: Failed to write the log: " + quoted(row.undo ? undo_log : log) +
                         ": Os { code: 5, kind: Other, message: \"Input/output error\" }\n");
    EXPECT_EQ(r.status, 128 + row.signal);
  }
}

// A reader that goes away amid the renames ends the run with the failed
// print, and the record is finished all the same: every rename made is on
// it, and it reaches the disk.
TEST(Record, OutputThatFailsAmidTheRenamesStillFinishesTheRecord) {
  if (const std::string why = strace_unusable(); !why.empty()) GTEST_SKIP() << why;
  FixtureTree tree;
  for (int i = 0; i < 300; ++i) tree.file("d/f:" + std::to_string(i));
  const std::string log = tree.path("log");
  const std::string calls = tree.path("calls");
  const std::size_t asked = run_in(tree.root(), {"-n", "d"}).out.size();
  RunOptions options = run_options(tree.root(), {"--log", log, "d"}, "y\n");
  // Each rename slowed, so that the reader is gone well before the last.
  options.under = {kStrace, "-f",
                   "-o",    calls,
                   "-e",    "trace=fsync,renameat2",
                   "-e",    "inject=renameat2:delay_exit=2000"};
  options.close_stdout_after = asked + 1000;  // a progress burst in
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.err, "glyphmender: failed printing to stdout: Broken pipe (os error 32)\n");
  EXPECT_EQ(r.status, 101);
  std::size_t renamed = 0;
  for (const auto& entry : fs::directory_iterator(tree.path("d"))) {
    renamed += entry.path().filename().string().find(':') == std::string::npos;
  }
  EXPECT_GT(renamed, 0u);
  EXPECT_LT(renamed, 300u);
  EXPECT_EQ(renamed_records(log).size(), renamed);
  EXPECT_NE(tree.read("calls").find("fsync("), std::string::npos) << tree.read("calls");
}

// Two runs at once on one record: the second is refused before it looks at
// anything, so no line of one ever falls under the other's header.
TEST(Record, ASecondRunOnARecordInUseIsRefused) {
  FixtureTree tree;
  tree.file("x/e:f");
  tree.file("y/e:f");
  const std::string log = tree.path("log");
  RunOptions first = run_options(tree.path("x"), {"--log", log, "."}, "y\n");
  RunResult second;
  first.before_answer = [&] { second = run_in(tree.path("y"), {"--log", log, "."}); };
  EXPECT_EQ(run_glyphmender(first).status, 0);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "glyphmender: Failed to open the log: " + quoted(log) +
                            ": another glyphmender run is writing to it\n");
  EXPECT_EQ(second.status, 101);
  EXPECT_TRUE(tree.exists("y/e:f"));
  // The undo renames back what the first run renamed, and nothing else.
  EXPECT_EQ(run_in(tree.root(), {"--undo", log}).status, 0);
  EXPECT_EQ(tree.list(), (std::vector<std::string>{"log", "x", "x/e:f", "y", "y/e:f"}));
}

// A record whose file system fills (here: the file size limit) keeps no
// half line: the line is cut back, the error is the one that stopped it,
// and an undo gives back every rename the record names.
TEST(Record, ARecordThatFillsUpKeepsOnlyWholeLines) {
  FixtureTree tree;
  for (int i = 0; i < 20; ++i) tree.file("d/f:" + std::to_string(i));
  const std::string log = tree.path("log");
  RunOptions options = run_options(tree.root(), {"--log", log, "d"}, "y\n");
  options.max_file_size = 600;
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.err, "glyphmender: Failed to write the log; the last rename may be unrecorded: " +
                       quoted(log) +
                       ": Os { code: 27, kind: Other, message: \"File too large\" }\n");
  EXPECT_EQ(r.status, 101);
  const std::string text = read_file(log);
  EXPECT_TRUE(text.ends_with("\n")) << text;
  const std::size_t recorded = renamed_records(log).size();
  const RunResult undo = run_in(tree.root(), {"--undo", log});
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_TRUE(undo.out.ends_with(undo_progress(recorded, recorded) + kDone)) << undo.out;
}

// A run from inside the tree renames its own working directory; the record
// still names every entry truly, and an undo from anywhere gives all back.
TEST(Record, ARunThatRenamesItsOwnWorkingDirectoryIsUndoneWhole) {
  FixtureTree tree;
  tree.file("top/work:dir/a:b", "inside");
  tree.file("top/c:d", "beside");
  const auto before = snapshot(tree.path("top"));
  const std::string log = tree.path("log");
  RunResult r = run_in(tree.path("top/work:dir"), {"--log", log, "-w", ".."});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_NE(snapshot(tree.path("top")), before);
  r = run_in(tree.root(), {"--undo", log});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Cannot undo"), std::string::npos) << r.out;
  EXPECT_EQ(snapshot(tree.path("top")), before);
}

// What no record is, an endless file or paths of tens of thousands of
// components, is refused or planned without filling memory, and a signal
// ends the planning.
TEST(Record, AnUndoOfWhatNoRunWroteStaysBoundedAndStoppable) {
  FixtureTree tree;
  RunResult r = run_in(tree.root(), {"--undo", "/dev/zero"});
  EXPECT_EQ(r.err,
            "glyphmender: Failed to read the log: \"/dev/zero\": larger than any record, or "
            "with a line longer than a record's\n");
  EXPECT_EQ(r.status, 101);

  std::string deep;
  for (int i = 0; i < 15000; ++i) deep += "/a";
  std::string text = "# glyphmender run in \"/\" at 2026-12-20T14:03:11Z\n";
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    text += "renamed \"" + deep + "/" + n + ":\" \u2192 \"" + deep + "/" + n + "\u02D0\"\n";
  }
  const std::string log = tree.path("log");
  std::ofstream(log) << text;
  RunOptions options = run_options(tree.root(), {"--undo", log}, "n\n");
  bool ended = false;
  options.on_output = [&, sent = false](pid_t pid, const std::string& out) mutable {
    if (sent || out.find("Cannot undo") == std::string::npos) return;
    sent = true;
    kill(pid, SIGINT);
    ended = ends_within(pid, 5000);
    if (!ended) kill(pid, SIGKILL);
  };
  r = run_glyphmender(options);
  EXPECT_TRUE(ended) << "planning went on 5 s after SIGINT";
  EXPECT_EQ(r.status, 128 + SIGINT);
}

}  // namespace
}  // namespace glyphmender::testing
