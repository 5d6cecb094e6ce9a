#include "apply/claim_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>

#include "support/fixture_tree.h"

namespace glyphmender {
namespace {

using testing::FixtureTree;

// A directory to claim names in, and a journal directory, both fresh.
class ClaimJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.dir("photos");
    dir_ = open(tree_.path("photos").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_, 0);
  }
  void TearDown() override { close(dir_); }

  std::string state() const { return tree_.path("state/glyphmender"); }
  std::size_t journals() const {
    std::error_code error;
    const std::filesystem::directory_iterator files(state(), error);
    return error ? 0 : static_cast<std::size_t>(std::distance(begin(files), end(files)));
  }
  // A run that notes a claim of `name`, makes its placeholder and is killed:
  // its process ends without a word, as SIGKILL ends it.
  void killed_run_claiming(const char* name) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto* journal = new FileClaimJournal(state());  // never destroyed
      journal->note(dir_, name);
      tree_.file(std::string("photos/") + name);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }

  FixtureTree tree_;
  int dir_ = -1;
};

TEST_F(ClaimJournalTest, AKilledRunsNoteIsKnownOnceAndOnlyForItsNameAndTime) {
  killed_run_claiming("a.jpg");
  const std::int64_t now = std::time(nullptr);
  FileClaimJournal next(state());
  EXPECT_FALSE(next.left_by_ended_run(dir_, "b.jpg", now));
  EXPECT_FALSE(next.left_by_ended_run(dir_, "a.jpg", now - 3600));  // an older file
  EXPECT_TRUE(next.left_by_ended_run(dir_, "a.jpg", now));
  EXPECT_FALSE(next.left_by_ended_run(dir_, "a.jpg", now));  // used up
  EXPECT_EQ(journals(), 0u);
}

TEST_F(ClaimJournalTest, ALivingRunsOrAClearedNoteIsNoLeftover) {
  FileClaimJournal living(state());
  living.note(dir_, "a.jpg");
  FileClaimJournal other(state());
  EXPECT_FALSE(other.left_by_ended_run(dir_, "a.jpg", std::time(nullptr)));
  living.clear();
  EXPECT_EQ(journals(), 1u);
}

TEST_F(ClaimJournalTest, ARunThatEndsRemovesItsJournal) {
  {
    FileClaimJournal run(state());
    run.note(dir_, "a.jpg");
    run.clear();
    EXPECT_EQ(journals(), 1u);
  }
  EXPECT_EQ(journals(), 0u);
}

// A run that makes no claim still sweeps, as it ends, what killed runs
// left with nothing to finish; a note of a directory that is missing (a
// volume not mounted now) stays.
TEST_F(ClaimJournalTest, ARunWithoutClaimsSweepsOnlyFinishedNotes) {
  killed_run_claiming("a.jpg");
  { FileClaimJournal unrelated(state()); }
  EXPECT_EQ(journals(), 1u);  // an empty name stands there: maybe a placeholder

  tree_.file("photos/a.jpg", "renamed over since");
  { FileClaimJournal unrelated(state()); }
  EXPECT_EQ(journals(), 0u);

  tree_.dir("photos/unplugged");
  const int unplugged = open(tree_.path("photos/unplugged").c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(unplugged, 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    (new FileClaimJournal(state()))->note(unplugged, "b.jpg");
    _exit(0);
  }
  waitpid(pid, nullptr, 0);
  close(unplugged);
  std::filesystem::remove(tree_.path("photos/unplugged"));
  { FileClaimJournal unrelated(state()); }
  EXPECT_EQ(journals(), 1u);
}

TEST_F(ClaimJournalTest, WithoutADirectoryNothingIsKept) {
  FileClaimJournal none("");
  none.note(dir_, "a.jpg");
  EXPECT_FALSE(none.left_by_ended_run(dir_, "a.jpg", std::time(nullptr)));
  EXPECT_EQ(claim_journal_directory(nullptr, nullptr), "");
  EXPECT_EQ(claim_journal_directory("relative", "/home/u"), "/home/u/.local/state/glyphmender");
  EXPECT_EQ(claim_journal_directory("/s", "/home/u"), "/s/glyphmender");
  EXPECT_EQ(claim_journal_directory(nullptr, "u"), "");
}

}  // namespace
}  // namespace glyphmender
