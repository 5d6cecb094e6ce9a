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
  dev_t device() const { return status_of(".").device; }
  // The placeholder `name` as a claim makes it: noted by `journal` first,
  // then made and given the note's mark.
  bool claim(ClaimJournal& journal, const char* name, int dir = -1) const {
    if (dir < 0) dir = dir_;
    const auto mark = journal.note(dir, device(), name);
    const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    const timespec times[2] = {{mark.value_or(0), 0}, {mark.value_or(0), 0}};
    const bool marked = !mark || futimens(fd, times) == 0;
    close(fd);
    return marked;
  }
  // A run that makes the placeholder `name` and is killed: its process ends
  // without a word, as SIGKILL ends it.
  void killed_run_claiming(const char* name, int dir = -1) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto* journal = new FileClaimJournal(real_system_calls(), state());  // never destroyed
      _exit(claim(*journal, name, dir) ? 0 : 1);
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
  {
    FileClaimJournal next(real_system_calls(), state());
    EXPECT_FALSE(next.take_leftover(dir_, "b.jpg", status_of("a.jpg")));  // another name
    EXPECT_FALSE(next.take_leftover(dir_, "a.jpg", status_of("b.jpg")));  // another file
    EXPECT_TRUE(next.take_leftover(dir_, "a.jpg", status_of("a.jpg")));
    EXPECT_FALSE(next.take_leftover(dir_, "a.jpg", status_of("a.jpg")));  // used up
    // It is this run's note now: another run does not take it either.
    FileClaimJournal other(real_system_calls(), state());
    EXPECT_FALSE(other.take_leftover(dir_, "a.jpg", status_of("a.jpg")));
    next.clear();
  }
  EXPECT_EQ(journals(), 0u);

  // The placeholder gone and another program's empty file at its name in
  // that very second: it does not carry the mark.
  killed_run_claiming("c.jpg");
  std::filesystem::remove(tree_.path("photos/c.jpg"));
  tree_.file("photos/c.jpg");
  FileClaimJournal next(real_system_calls(), state());
  EXPECT_FALSE(next.take_leftover(dir_, "c.jpg", status_of("c.jpg")));

  // Through FUSE the inode number may have changed since (the kernel forgot
  // the file): the mark is what counts, not the inode.
  killed_run_claiming("d.jpg");
  const NameStatus d = status_of("d.jpg");
  NameStatus renumbered = d;
  ++renumbered.inode;
  NameStatus changed = d;
  ++changed.mtime_seconds;
  NameStatus written = d;
  written.size = 1;
  NameStatus moved = d;
  ++moved.device;
  for (const NameStatus* other : {&changed, &written, &moved}) {
    EXPECT_FALSE(next.take_leftover(dir_, "d.jpg", *other));
  }
  EXPECT_TRUE(next.take_leftover(dir_, "d.jpg", renumbered));
}

TEST_F(ClaimJournalTest, ALivingRunsOrAClearedNoteIsNoLeftover) {
  FileClaimJournal living(real_system_calls(), state());
  ASSERT_TRUE(claim(living, "a.jpg"));
  FileClaimJournal other(real_system_calls(), state());
  EXPECT_FALSE(other.take_leftover(dir_, "a.jpg", status_of("a.jpg")));
  living.clear();
  EXPECT_FALSE(other.take_leftover(dir_, "a.jpg", status_of("a.jpg")));
  EXPECT_EQ(journals(), 1u);
}

TEST_F(ClaimJournalTest, ARunThatEndsRemovesItsJournal) {
  {
    FileClaimJournal run(real_system_calls(), state());
    ASSERT_TRUE(claim(run, "a.jpg"));
    run.clear();
    EXPECT_EQ(journals(), 1u);
    EXPECT_EQ(std::filesystem::status(state()).permissions(), std::filesystem::perms::owner_all);
  }
  EXPECT_EQ(journals(), 0u);
}

// A run sweeps, as it ends, what killed runs left with nothing to finish on
// the file systems it claims names on, and looks at nothing elsewhere: a
// volume it does not work on may belong to a daemon that never answers. A
// note of a directory that is missing (a volume not mounted now) stays.
TEST_F(ClaimJournalTest, ARunSweepsOnlyTheFileSystemsItClaimsOn) {
  killed_run_claiming("a.jpg");
  std::filesystem::remove(tree_.path("photos/a.jpg"));
  tree_.file("photos/a.jpg", "renamed over since");
  {
    ScriptedCalls calls;
    FileClaimJournal unrelated(calls, state());
    unrelated.note(dir_, device() + 1, "elsewhere.jpg");
    unrelated.clear();
    EXPECT_EQ(calls.looked_at, std::vector<std::string>{});
  }
  EXPECT_EQ(journals(), 1u);
  {
    FileClaimJournal here(real_system_calls(), state());
    ASSERT_TRUE(claim(here, "placeholder.jpg"));
    FileClaimJournal standing(real_system_calls(), state());
    EXPECT_FALSE(standing.take_leftover(dir_, "a.jpg", status_of("a.jpg")));
    here.clear();
  }
  EXPECT_EQ(journals(), 0u);

  killed_run_claiming("b.jpg");
  {
    FileClaimJournal here(real_system_calls(), state());
    ASSERT_TRUE(claim(here, "c.jpg"));
  }
  EXPECT_EQ(journals(), 1u);  // the placeholder stands there still

  tree_.dir("photos/unplugged");
  const int unplugged = open(tree_.path("photos/unplugged").c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(unplugged, 0);
  killed_run_claiming("d.jpg", unplugged);
  close(unplugged);
  std::filesystem::remove_all(tree_.path("photos/unplugged"));
  {
    FileClaimJournal here(real_system_calls(), state());
    ASSERT_TRUE(claim(here, "e.jpg"));
  }
  EXPECT_EQ(journals(), 2u);
}

// The journals of ended runs are read once, not at every clash: a thousand
// names taken beside a hundred notes cost a hundred reads.
TEST_F(ClaimJournalTest, ManyNotesAreReadOnceForManyClashes) {
  tree_.dir("photos/unplugged");
  const int unplugged = open(tree_.path("photos/unplugged").c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(unplugged, 0);
  for (int i = 0; i < 100; ++i) {
    killed_run_claiming(std::to_string(i).insert(0, 1, 'n').c_str(), unplugged);
  }
  close(unplugged);
  std::filesystem::remove_all(tree_.path("photos/unplugged"));
  tree_.file("photos/taken.jpg");
  ScriptedCalls calls;
  FileClaimJournal run(calls, state());
  for (int i = 0; i < 1000; ++i) {
    EXPECT_FALSE(run.take_leftover(dir_, "taken.jpg", status_of("taken.jpg")));
  }
  EXPECT_LE(calls.count("read_at"), 100);
  EXPECT_LE(calls.count("list"), 1);
}

// Two runs at once over one killed run's note: only one takes it, even when
// the second looks while the first is about to remove it.
TEST_F(ClaimJournalTest, TwoRunsNeverTakeOneNote) {
  killed_run_claiming("a.jpg");
  {
    ScriptedCalls calls;
    FileClaimJournal first(calls, state());
    FileClaimJournal second(real_system_calls(), state());
    bool second_took = false;
    // Unlink 1 is of the first run's own journal as it is made, 2 of the
    // ended run's.
    calls.before("unlink", 2,
                 [&] { second_took = second.take_leftover(dir_, "a.jpg", status_of("a.jpg")); });
    const bool first_took = first.take_leftover(dir_, "a.jpg", status_of("a.jpg"));
    EXPECT_NE(first_took, second_took);
    EXPECT_EQ(calls.count("unlink"), 2);
    EXPECT_EQ(journals(), 2u);  // the two runs' own, living
  }
  EXPECT_EQ(journals(), 0u);  // a run that ends has finished its claims

  // Another run's sweep looking at the note that very instant keeps it from
  // nobody: the ended run's journal does not look living for that.
  std::filesystem::remove_all(state());
  killed_run_claiming("c.jpg");
  const std::string killed = std::filesystem::directory_iterator(state())->path();
  const int looking = open(killed.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(looking, 0);
  ASSERT_EQ(flock(looking, LOCK_SH | LOCK_NB), 0);
  FileClaimJournal next(real_system_calls(), state());
  EXPECT_TRUE(next.take_leftover(dir_, "c.jpg", status_of("c.jpg")));
  close(looking);
  next.clear();

  // A note removed by someone else right before this run's removal of it is
  // not this run's to act on.
  std::filesystem::remove_all(state());
  killed_run_claiming("b.jpg");
  const std::string noted = std::filesystem::directory_iterator(state())->path();
  ScriptedCalls late;
  FileClaimJournal third(late, state());
  late.before("unlink", 2, [&] { std::filesystem::remove(noted); });
  EXPECT_FALSE(third.take_leftover(dir_, "b.jpg", status_of("b.jpg")));
}

// Another run's sweep at any instant while a run makes its journal leaves
// that journal, and the note in it, for the run after a kill.
TEST_F(ClaimJournalTest, ASweepNeverTakesAJournalStillBeingMade) {
  for (const char* instant : {"lock", "link", "unlink"}) {
    SCOPED_TRACE(std::string("a sweep right before the journal's ") + instant);
    const std::string name = std::string("a-") + instant + ".jpg";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ScriptedCalls calls;
      calls.before(instant, 1, [&] { FileClaimJournal sweeping(real_system_calls(), state()); });
      auto* journal = new FileClaimJournal(calls, state());  // killed: never destroyed
      if (!claim(*journal, name.c_str())) _exit(1);
      _exit(0);
    }
    waitpid(pid, nullptr, 0);
    FileClaimJournal next(real_system_calls(), state());
    EXPECT_TRUE(next.take_leftover(dir_, name, status_of(name)));
  }
}

// A journal left while being made goes once the process that made it is
// gone, not an hour later; one whose maker lives stays.
TEST_F(ClaimJournalTest, AJournalLeftWhileBeingMadeGoesWithItsMaker) {
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  tree_.file("state/glyphmender/.new-claims-" + std::to_string(gone) + "-0");
  tree_.file("state/glyphmender/.new-claims-" + std::to_string(getpid()) + "-0");
  {
    FileClaimJournal run(real_system_calls(), state());
    ASSERT_TRUE(claim(run, "a.jpg"));
    run.clear();
  }
  EXPECT_EQ(tree_.list(), (std::vector<std::string>{
                              "photos", "photos/a.jpg", "state", "state/glyphmender",
                              "state/glyphmender/.new-claims-" + std::to_string(getpid()) + "-0"}));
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
  tree_.file("state/glyphmender/claims-overflow", "P99999999999999999999999 1 2\n/x\0a\0"s);
  tree_.file("state/glyphmender/claims-far", "P9223372036854775807 1 2\n/gone\0a\0"s);
  tree_.link("state/glyphmender/claims-link", tree_.path("photos"));
  EXPECT_TRUE(finishes([&] {
    FileClaimJournal run(real_system_calls(), state());
    ASSERT_TRUE(claim(run, "a.jpg"));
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
      EXPECT_FALSE(run.note(dir_, device(), "a.jpg").has_value());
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
  EXPECT_FALSE(none.note(dir_, device(), "a.jpg").has_value());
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
    FileClaimJournal run(real_system_calls(), theirs + "/.local/state/glyphmender");
    EXPECT_FALSE(run.note(dir_, device(), "a.jpg").has_value());
  }
  EXPECT_FALSE(tree_.exists("theirs/.local"));
}

TEST(ClaimNote, ReadsBackWhatItWritesAndRefusesAnythingElse) {
  ClaimNote note;
  note.time = 1'766'000'000;
  note.directory = "/media/u/disk/a\nb";
  note.name = "c\u02D0d.jpg";
  note.device = 2049;
  note.mark = 1'000'000'002;
  const auto read = parse_claim_note(render_claim_note(note));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->time, note.time);
  EXPECT_EQ(read->directory, note.directory);
  EXPECT_EQ(read->name, note.name);
  EXPECT_EQ(read->device, note.device);
  EXPECT_EQ(read->mark, note.mark);
  const std::string whole = render_claim_note(note);
  for (const std::string& text : {
           std::string("-") + whole.substr(1),     // cleared
           whole.substr(0, whole.size() - 1),      // torn
           "P99999999999999999999 1 2\n/x\0a\0"s,  // past int64
           "P1 1 2\nx\0a\0"s,                      // relative
           "P1 1 2\n/x\0a/b\0"s,                   // a "/" in the name
           "P1 1 2\n/x\0\0"s,                      // no name
           "P-1 1 2\n/x\0a\0"s,                    // a sign
           "P1 1\n/x\0a\0"s,                       // too few numbers
           "C1 1 2 3 4 1\n/x\0a\0"s,               // an older form
       }) {
    EXPECT_FALSE(parse_claim_note(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace glyphmender
