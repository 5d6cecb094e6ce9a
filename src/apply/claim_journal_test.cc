#include "apply/claim_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

#include "apply/claim_note.h"
#include "support/fixture_tree.h"
#include "support/scripted_calls.h"

namespace glyphmender {
namespace {

using testing::FixtureTree;
using testing::ScriptedCalls;
using namespace std::string_literals;

constexpr uid_t kOtherUser = 65534;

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
  NameStatus status_of(const std::string& name) const {
    NameStatus status;
    EXPECT_EQ(real_system_calls().status(dir_, name.c_str(), status), 0) << name;
    return status;
  }
  // A run that makes the placeholder `name`, notes it and is killed: its
  // process ends without a word, as SIGKILL ends it.
  void killed_run_claiming(const char* name, int dir = -1) {
    if (dir < 0) dir = dir_;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
      NameStatus made;
      if (fd < 0 || real_system_calls().fstat(fd, made) != 0) _exit(1);
      auto* journal = new FileClaimJournal(real_system_calls(), state());  // never destroyed
      journal->note(dir, name, made);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Runs `work` in a child process: whether it ended within five seconds.
  static bool finishes(const std::function<void()>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
      work();
      _exit(0);
    }
    for (int waited = 0; waited < 5000; waited += 10) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
      usleep(10 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  }

  FixtureTree tree_;
  int dir_ = -1;
};

TEST_F(ClaimJournalTest, AKilledRunsNoteNamesOnlyTheVeryFileItMade) {
  killed_run_claiming("a.jpg");
  tree_.file("photos/b.jpg");
  FileClaimJournal next(real_system_calls(), state());
  EXPECT_FALSE(next.take_leftover(dir_, "b.jpg", status_of("a.jpg")));  // another name
  EXPECT_FALSE(next.take_leftover(dir_, "a.jpg", status_of("b.jpg")));  // another file
  EXPECT_TRUE(next.take_leftover(dir_, "a.jpg", status_of("a.jpg")));
  EXPECT_FALSE(next.take_leftover(dir_, "a.jpg", status_of("a.jpg")));  // used up
  EXPECT_EQ(journals(), 0u);

  // The placeholder gone and another program's empty file at its name:
  // never the one the note names.
  killed_run_claiming("c.jpg");
  std::filesystem::remove(tree_.path("photos/c.jpg"));
  tree_.file("photos/c.jpg");
  EXPECT_FALSE(next.take_leftover(dir_, "c.jpg", status_of("c.jpg")));

  // Through FUSE the inode number may have changed since; the device and
  // the status-change time must still be the same.
  tree_.file("photos/d.jpg");
  const NameStatus d = status_of("d.jpg");
  for (const bool kept : {true, false}) {
    ClaimNote note;
    note.directory = tree_.path("photos");
    note.name = "d.jpg";
    note.device = d.device;
    note.inode = d.inode + 1;
    note.ctime_seconds = d.ctime_seconds;
    note.ctime_nanoseconds = d.ctime_nanoseconds;
    note.inode_kept = kept;
    tree_.file("state/glyphmender/claims-1", render_claim_note(note));
    EXPECT_EQ(next.take_leftover(dir_, "d.jpg", d), !kept);
    NameStatus later = d;
    ++later.ctime_nanoseconds;
    EXPECT_FALSE(next.take_leftover(dir_, "d.jpg", later));
    std::filesystem::remove(tree_.path("state/glyphmender/claims-1"));
  }
}

TEST_F(ClaimJournalTest, ALivingRunsOrAClearedNoteIsNoLeftover) {
  tree_.file("photos/a.jpg");
  FileClaimJournal living(real_system_calls(), state());
  living.note(dir_, "a.jpg", status_of("a.jpg"));
  FileClaimJournal other(real_system_calls(), state());
  EXPECT_FALSE(other.take_leftover(dir_, "a.jpg", status_of("a.jpg")));
  living.clear();
  EXPECT_EQ(journals(), 1u);
}

TEST_F(ClaimJournalTest, ARunThatEndsRemovesItsJournal) {
  tree_.file("photos/a.jpg");
  {
    FileClaimJournal run(real_system_calls(), state());
    run.note(dir_, "a.jpg", status_of("a.jpg"));
    run.clear();
    EXPECT_EQ(journals(), 1u);
    EXPECT_EQ(std::filesystem::status(state()).permissions(), std::filesystem::perms::owner_all);
  }
  EXPECT_EQ(journals(), 0u);
}

// A run that makes no claim still sweeps, as it ends, what killed runs
// left with nothing to finish; a note of a directory that is missing (a
// volume not mounted now) stays.
TEST_F(ClaimJournalTest, ARunWithoutClaimsSweepsOnlyFinishedNotes) {
  killed_run_claiming("a.jpg");
  { FileClaimJournal unrelated(real_system_calls(), state()); }
  EXPECT_EQ(journals(), 1u);  // the placeholder stands there still

  std::filesystem::remove(tree_.path("photos/a.jpg"));
  tree_.file("photos/a.jpg", "renamed over since");
  { FileClaimJournal unrelated(real_system_calls(), state()); }
  EXPECT_EQ(journals(), 0u);

  tree_.dir("photos/unplugged");
  const int unplugged = open(tree_.path("photos/unplugged").c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(unplugged, 0);
  killed_run_claiming("b.jpg", unplugged);
  close(unplugged);
  std::filesystem::remove_all(tree_.path("photos/unplugged"));
  { FileClaimJournal unrelated(real_system_calls(), state()); }
  EXPECT_EQ(journals(), 1u);
}

// Two runs at once over one killed run's note: only one takes it, even when
// the second looks while the first is about to remove it.
TEST_F(ClaimJournalTest, TwoRunsNeverTakeOneNote) {
  killed_run_claiming("a.jpg");
  ScriptedCalls calls;
  FileClaimJournal first(calls, state());
  FileClaimJournal second(real_system_calls(), state());
  bool second_took = false;
  calls.before("unlink", 1,
               [&] { second_took = second.take_leftover(dir_, "a.jpg", status_of("a.jpg")); });
  const bool first_took = first.take_leftover(dir_, "a.jpg", status_of("a.jpg"));
  EXPECT_NE(first_took, second_took);
  EXPECT_EQ(calls.count("unlink"), 1);
  EXPECT_EQ(journals(), 0u);

  // Another run's sweep looking at the note that very instant keeps it from
  // nobody: the ended run's journal does not look living for that.
  killed_run_claiming("c.jpg");
  ASSERT_EQ(journals(), 1u);
  const std::string killed = std::filesystem::directory_iterator(state())->path();
  const int looking = open(killed.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(looking, 0);
  ASSERT_EQ(flock(looking, LOCK_SH | LOCK_NB), 0);
  FileClaimJournal next(real_system_calls(), state());
  EXPECT_TRUE(next.take_leftover(dir_, "c.jpg", status_of("c.jpg")));
  close(looking);

  // A note removed by someone else right before this run's removal of it is
  // not this run's to act on.
  killed_run_claiming("b.jpg");
  ScriptedCalls late;
  FileClaimJournal third(late, state());
  late.before("unlink", 1, [&] {
    for (const auto& file : std::filesystem::directory_iterator(state())) {
      std::filesystem::remove(file.path());
    }
  });
  EXPECT_FALSE(third.take_leftover(dir_, "b.jpg", status_of("b.jpg")));
}

// Another run's sweep at any instant while a run makes its journal leaves
// that journal, and the note in it, for the run after a kill.
TEST_F(ClaimJournalTest, ASweepNeverTakesAJournalStillBeingMade) {
  tree_.file("photos/a.jpg");
  for (const char* instant : {"lock", "link", "unlink"}) {
    SCOPED_TRACE(std::string("a sweep right before the journal's ") + instant);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ScriptedCalls calls;
      calls.before(instant, 1, [&] { FileClaimJournal sweeping(real_system_calls(), state()); });
      auto* journal = new FileClaimJournal(calls, state());  // killed: never destroyed
      journal->note(dir_, "a.jpg", status_of("a.jpg"));
      _exit(0);
    }
    waitpid(pid, nullptr, 0);
    FileClaimJournal next(real_system_calls(), state());
    EXPECT_TRUE(next.take_leftover(dir_, "a.jpg", status_of("a.jpg")));
  }
}

// What the journal's directory holds that is not this user's own journal
// is never read in a way that can block, never followed, and never removed.
TEST_F(ClaimJournalTest, NothingInTheStateDirectoryButTheUsersOwnJournalsIsTouched) {
  tree_.dir("state/glyphmender");
  tree_.fifo("state/glyphmender/claims-fifo");
  tree_.file("state/glyphmender/claims-foreign", "-");
  ASSERT_EQ(chown(tree_.path("state/glyphmender/claims-foreign").c_str(), kOtherUser, kOtherUser),
            0);
  tree_.file("state/glyphmender/claims-garbage", "not a note");
  tree_.file("state/glyphmender/claims-overflow", "C99999999999999999999999 1 2 3 4 1\n/x\0a\0"s);
  tree_.file("state/glyphmender/claims-far", "C9223372036854775807 1 2 3 4 1\n/gone\0a\0"s);
  tree_.link("state/glyphmender/claims-link", tree_.path("photos"));
  EXPECT_TRUE(finishes([&] {
    tree_.file("photos/a.jpg");
    FileClaimJournal run(real_system_calls(), state());
    run.note(dir_, "a.jpg", status_of("a.jpg"));
    run.take_leftover(dir_, "b.jpg", status_of("a.jpg"));
  })) << "blocked on the FIFO";
  for (const char* name : {"claims-fifo", "claims-foreign", "claims-garbage", "claims-overflow",
                           "claims-far", "claims-link"}) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(state() + "/" + name)))
        << name;
  }
}

// A journal's directory that is not the user's own is not used at all: a
// link (to a directory only root reads), another user's, one others may
// write to.
TEST_F(ClaimJournalTest, AStateDirectoryThatIsNotTheUsersOwnKeepsNothing) {
  tree_.file("photos/a.jpg");
  tree_.file("elsewhere/claims-1", "-");
  struct Row {
    const char* name;
    std::function<void()> make;
  };
  const Row rows[] = {
      {"a link", [&] { tree_.link("state/glyphmender", tree_.path("elsewhere")); }},
      {"another user's",
       [&] {
         tree_.dir("state/glyphmender");
         ASSERT_EQ(chown(state().c_str(), kOtherUser, kOtherUser), 0);
       }},
      {"writable by others",
       [&] {
         tree_.dir("state/glyphmender");
         tree_.chmod("state/glyphmender", 0777);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(tree_.path("state"));
    row.make();
    {
      FileClaimJournal run(real_system_calls(), state());
      run.note(dir_, "a.jpg", status_of("a.jpg"));
      EXPECT_FALSE(run.take_leftover(dir_, "a.jpg", status_of("a.jpg")));
      // Nothing written there, even while the run lives.
      EXPECT_EQ(journals(), std::filesystem::is_symlink(state()) ? 1u : 0u);
    }
    EXPECT_EQ(tree_.list(),
              (std::vector<std::string>{"elsewhere", "elsewhere/claims-1", "photos", "photos/a.jpg",
                                        "state", "state/glyphmender"}));
  }
}

TEST_F(ClaimJournalTest, WithoutADirectoryNothingIsKept) {
  tree_.file("photos/a.jpg");
  FileClaimJournal none(real_system_calls(), "");
  none.note(dir_, "a.jpg", status_of("a.jpg"));
  EXPECT_FALSE(none.take_leftover(dir_, "a.jpg", status_of("a.jpg")));
}

// Where the journal lives: never below another user's HOME (root with
// sudo -E), which is not even looked into for its .local.
TEST_F(ClaimJournalTest, TheJournalLivesBelowTheUsersOwnHome) {
  tree_.dir("mine/xdg");
  tree_.dir("theirs/xdg");
  const std::string mine = tree_.path("mine");
  const std::string theirs = tree_.path("theirs");
  ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chown((theirs + "/xdg").c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(claim_journal_directory(nullptr, nullptr), "");
  EXPECT_EQ(claim_journal_directory(nullptr, "relative"), "");
  EXPECT_EQ(claim_journal_directory(nullptr, mine.c_str()), mine + "/.local/state/glyphmender");
  EXPECT_EQ(claim_journal_directory((mine + "/xdg").c_str(), mine.c_str()),
            mine + "/xdg/glyphmender");
  EXPECT_EQ(claim_journal_directory((mine + "/xdg/new").c_str(), mine.c_str()),
            mine + "/xdg/new/glyphmender");
  EXPECT_EQ(claim_journal_directory("relative", mine.c_str()), mine + "/.local/state/glyphmender");
  // Another user's: this user's own home from the password database.
  const std::string foreign = claim_journal_directory((theirs + "/xdg").c_str(), theirs.c_str());
  EXPECT_FALSE(foreign.starts_with(theirs)) << foreign;
  EXPECT_EQ(claim_journal_directory(nullptr, theirs.c_str()), foreign);
  {
    tree_.file("photos/a.jpg");
    FileClaimJournal run(real_system_calls(), theirs + "/.local/state/glyphmender");
    run.note(dir_, "a.jpg", status_of("a.jpg"));
  }
  EXPECT_FALSE(tree_.exists("theirs/.local"));
}

TEST(ClaimNote, ReadsBackWhatItWritesAndRefusesAnythingElse) {
  ClaimNote note;
  note.time = 1'766'000'000;
  note.directory = "/media/u/disk/a\nb";
  note.name = "c\u02D0d.jpg";
  note.device = 2049;
  note.inode = 1234567;
  note.ctime_seconds = 1'766'000'001;
  note.ctime_nanoseconds = 999'999'999;
  const auto read = parse_claim_note(render_claim_note(note));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->directory, note.directory);
  EXPECT_EQ(read->name, note.name);
  EXPECT_EQ(read->inode, note.inode);
  EXPECT_EQ(read->ctime_nanoseconds, note.ctime_nanoseconds);
  const std::string whole = render_claim_note(note);
  for (const std::string& text : {
           std::string("-") + whole.substr(1),           // cleared
           whole.substr(0, whole.size() - 1),            // torn
           "C99999999999999999999 1 2 3 4 1\n/x\0a\0"s,  // past int64
           "C1 1 2 3 1000000000 1\n/x\0a\0"s,            // nanoseconds
           "C1 1 2 3 4 1\nx\0a\0"s,                      // relative
           "C1 1 2 3 4 1\n/x\0a/b\0"s,                   // a "/" in the name
           "C1 1 2 3 4 1\n/x\0\0"s,                      // no name
           "C-1 1 2 3 4 1\n/x\0a\0"s,                    // a sign
           "C1 1 2 3 4 2\n/x\0a\0"s,                     // kept is 0 or 1
           "C1 1 2 3 4\n/x\0a\0"s,                       // too few numbers
       }) {
    EXPECT_FALSE(parse_claim_note(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace glyphmender
