// Signals end a run by themselves, between two renames, wherever the run is
// waiting: after the last rename, on a full pipe, at a prompt nobody
// answers, on a terminal that hung up. One ignored at start stays ignored.

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

namespace fs = std::filesystem;

// `count` files "f:N" in `dir` of the tree.
void files(const FixtureTree& tree, const std::string& dir, int count) {
  for (int i = 0; i < count; ++i) tree.file(dir + "/f:" + std::to_string(i));
}

int renamed_in(const FixtureTree& tree, const std::string& dir) {
  int renamed = 0;
  for (const auto& e : fs::directory_iterator(tree.path(dir))) {
    renamed += e.path().filename().string().find(':') == std::string::npos;
  }
  return renamed;
}

TEST(Signal, DuringTheLastRenameEndsTheRunByIt) {
  FixtureTree tree;
  files(tree, "p", 3);
  if (const std::string why = strace_unusable(); !why.empty()) GTEST_SKIP() << why;
  // The signal arrives as the third and last rename starts.
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.under = {kStrace, "-f",
                   "-o",    "/dev/null",
                   "-e",    "trace=renameat2",
                   "-e",    "inject=renameat2:signal=SIGINT:when=3"};
  const RunResult r = run_glyphmender(options);
  EXPECT_TRUE(r.out.ends_with(prompt(3) + progress(1, 3) + progress(2, 3) + progress(3, 3) + "\n"))
      << r.out;
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_EQ(renamed_in(tree, "p"), 3);
}

// A rename interrupted again and again with no stop asked for is made a
// bounded number of times, then fails like any other; the run goes on.
TEST(Signal, ARenameInterruptedWithoutEndIsAFailure) {
  FixtureTree tree;
  files(tree, "p", 2);
  if (const std::string why = strace_unusable(); !why.empty()) GTEST_SKIP() << why;
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.under = {kStrace, "-f",
                   "-o",    "/dev/null",
                   "-e",    "trace=renameat2",
                   "-e",    "inject=renameat2:error=EINTR"};
  const std::string interrupted =
      kRenameFailed + "Os { code: 4, kind: Interrupted, message: \"Interrupted system call\" }\n";
  const RunResult r = run_glyphmender(options);
  EXPECT_TRUE(r.out.ends_with(prompt(2) + interrupted + progress(0, 2) + interrupted +
                              progress(0, 2) + kDone))
      << r.out;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(renamed_in(tree, "p"), 0);
}

TEST(Signal, EndsARunBlockedOnAFullPipe) {
  FixtureTree tree;
  files(tree, "p", 3000);  // a listing far larger than a pipe holds
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.stdout_mode = Stdout::Unread;
  bool ended = false;
  options.while_unread = [&](pid_t pid, int) {
    usleep(300 * 1000);  // the listing fills the pipe by then
    kill(pid, SIGTERM);
    ended = ends_within(pid, 5000);
    if (!ended) kill(pid, SIGKILL);
  };
  const RunResult r = run_glyphmender(options);
  EXPECT_TRUE(ended) << "still running 5 s after SIGTERM";
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(renamed_in(tree, "p"), 0);
}

TEST(Signal, AtAPromptNobodyAnswersEndsTheRun) {
  FixtureTree tree;
  tree.file("p/a:");
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  bool ended = false;
  // The answer would come only after the run has ended, or five seconds.
  options.before_answer = [] {};
  options.on_output = [&, sent = false](pid_t pid, const std::string& out) mutable {
    if (sent || !out.ends_with(prompt(1))) return;
    sent = true;
    kill(pid, SIGTERM);
    ended = ends_within(pid, 5000);
  };
  const RunResult r = run_glyphmender(options);
  EXPECT_TRUE(ended) << "the run waited for an answer after SIGTERM";
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_TRUE(tree.exists("p/a:"));
}

volatile std::sig_atomic_t g_hangup = 0;

// The session leader on a terminal, as a shell is: runs the binary in the
// foreground and passes a hangup on to it a moment later, as an
// interactive shell does. Exits with 200 + the signal that ended the
// binary, or with its exit status.
[[noreturn]] void lead_session(const std::string& cwd) {
  struct sigaction note = {};
  note.sa_handler = [](int) { g_hangup = 1; };
  sigaction(SIGHUP, &note, nullptr);  // no SA_RESTART: the wait returns
  const pid_t job = fork();
  if (job == 0) {
    std::signal(SIGHUP, SIG_DFL);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    char* const argv[] = {const_cast<char*>(GLYPHMENDER_BINARY), const_cast<char*>("p"), nullptr};
    char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    execve(argv[0], argv, envp);
    _exit(127);
  }
  int status = 0;
  bool passed_on = false;
  while (waitpid(job, &status, 0) < 0) {
    if (g_hangup && !passed_on) {
      usleep(50 * 1000);
      kill(job, SIGHUP);
      passed_on = true;
    }
  }
  _exit(WIFSIGNALED(status) ? 200 + WTERMSIG(status) : WEXITSTATUS(status));
}

TEST(Signal, HangupOfATerminalNobodyReadsEndsTheRunByIt) {
  FixtureTree tree;
  files(tree, "p", 2000);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int master = -1;
    const pid_t leader = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(leader, 0);
    if (leader == 0) lead_session(tree.root());
    usleep(200 * 1000);  // the listing fills the terminal by then
    close(master);       // the terminal hangs up
    ASSERT_TRUE(ends_within(leader, 5000));
    int status = 0;
    waitpid(leader, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 200 + SIGHUP)
        << "the binary ended with status " << WEXITSTATUS(status);
  }
  EXPECT_EQ(renamed_in(tree, "p"), 0);
}

TEST(Signal, IgnoredAtStartStaysIgnored) {
  FixtureTree tree;
  files(tree, "p", 2000);
  RunOptions options = run_options(tree.root(), {"p"}, "y\n");
  options.ignored_signals = {SIGHUP};
  options.on_output = [sent = false](pid_t pid, const std::string& out) mutable {
    if (!sent && out.find(kProgressStart) != std::string::npos) {
      kill(pid, SIGHUP);
      sent = true;
    }
  };
  const RunResult r = run_glyphmender(options);
  EXPECT_TRUE(r.out.ends_with(progress(2000, 2000) + kDone));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(renamed_in(tree, "p"), 2000);
}

}  // namespace
}  // namespace glyphmender::testing
