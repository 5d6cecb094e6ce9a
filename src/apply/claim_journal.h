#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/system_calls.h"

namespace glyphmender {

// Which placeholder a run has made at a new name and not yet renamed over,
// kept outside the tree, so that the run after one that was killed can tell
// the empty file it left from a user's own: an empty file carries nothing a
// later run could recognise but its inode.
class ClaimJournal {
 public:
  virtual ~ClaimJournal() = default;
  // Before a placeholder is made, so that its note takes one write once it
  // stands: the instant in which a kill leaves a placeholder no note names
  // is no longer than that.
  virtual void prepare() {}
  // Once the placeholder `made` stands at `name` in the directory open on
  // `dir`, before anything else is done with it.
  virtual void note(int dir, std::string_view name, const NameStatus& made) = 0;
  // Once that claim has ended, whatever its outcome.
  virtual void clear() = 0;
  // Whether a run that ended without clearing its note made the very file
  // `found` (its status now: the same inode, unchanged since) at `name` in
  // the directory open on `dir`. A true answer makes that note this run's
  // alone, and uses it up.
  virtual bool take_leftover(int dir, std::string_view name, const NameStatus& found) = 0;
  // The same question, asked while planning: the note is left as it is.
  virtual bool holds_leftover(int dir, std::string_view name, const NameStatus& found) = 0;
};

// No journal: claims go on without one, and a placeholder a killed run left
// is refused like any other name.
class NoClaimJournal final : public ClaimJournal {
 public:
  void note(int, std::string_view, const NameStatus&) override {}
  void clear() override {}
  bool take_leftover(int, std::string_view, const NameStatus&) override { return false; }
  bool holds_leftover(int, std::string_view, const NameStatus&) override { return false; }
};

// The journal of this process in `state_dir`: one small file per run,
// locked before any other run can see it and while the run lives, removed
// when the run ends. The directory is used only when it is the effective
// user's own (not a link, owned by that user, writable by nobody else),
// and made with mode 0700 when missing; otherwise, and with an empty
// `state_dir`, nothing is kept and claims go on without. Only regular
// files of that user are read, without blocking, and a note is taken over
// only under a lock that proves its run has ended (a living run holds its
// own exclusively; runs sweeping at once share theirs), and by the run
// whose removal of it succeeds.
class FileClaimJournal final : public ClaimJournal {
 public:
  // Read-only (a dry run's): it only answers holds_leftover, and neither
  // writes nor removes anything.
  enum class Access { ReadWrite, ReadOnly };
  FileClaimJournal(SystemCalls& sys, std::string state_dir, Access access = Access::ReadWrite);
  ~FileClaimJournal() override;
  FileClaimJournal(const FileClaimJournal&) = delete;
  FileClaimJournal& operator=(const FileClaimJournal&) = delete;

  void prepare() override { open_own(); }
  void note(int dir, std::string_view name, const NameStatus& made) override;
  void clear() override;
  bool take_leftover(int dir, std::string_view name, const NameStatus& found) override;
  bool holds_leftover(int dir, std::string_view name, const NameStatus& found) override;

 private:
  // The state directory, opened (and made, with `make`) once it is known
  // to be the user's own: its descriptor, or -1.
  int open_state(bool make);
  bool open_own();
  void drop_own();
  // Whether the file system of `dir` keeps a file's inode number for good
  // (FUSE daemons may give it anew), asked once per device.
  bool inode_kept(int dir, dev_t device);
  // Goes through the journals of ended runs: removes those with nothing
  // left to finish, and the one whose note is for `found` at `name` in
  // `directory`, which it reports found. With `keep`, only looks.
  bool sweep_ended(std::string_view directory, std::string_view name, const NameStatus* found,
                   bool keep = false);

  SystemCalls& sys_;
  std::string state_dir_;
  Access access_;
  int state_fd_ = -1;
  bool state_unusable_ = false;  // not the user's own, or not to be had
  std::string own_name_;
  int own_fd_ = -1;
  bool failed_ = false;  // this run's journal cannot be kept: claims go on without
  std::vector<std::pair<dev_t, bool>> inodes_kept_;
};

// Where the journal lives: $XDG_STATE_HOME/glyphmender, else
// $HOME/.local/state/glyphmender, each only when that directory (XDG) or
// the home exists and belongs to the effective user; else below that
// user's own home from the password database; "" when there is none (or
// the paths given are not absolute).
std::string claim_journal_directory(const char* xdg_state_home, const char* home);

}  // namespace glyphmender
