#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apply/claim_note.h"
#include "system/system_calls.h"

namespace glyphmender {

// Which placeholder a run is making at a new name, kept outside the tree, so
// that the run after one that was killed can tell the empty file it left
// from a user's own: the note stands before the placeholder does, and the
// placeholder carries the note's mark (its modification time) from right
// after it is made.
class ClaimJournal {
 public:
  virtual ~ClaimJournal() = default;
  // Before a placeholder is made at `name` in the directory open on `dir`
  // (on file system `device`): notes it, and returns the mark to give it
  // once it stands; nothing when no note could be written, and then a
  // placeholder a kill leaves is refused like any other name.
  virtual std::optional<std::int64_t> note(int dir, dev_t device, std::string_view name) = 0;
  // Once that claim has ended, whatever its outcome.
  virtual void clear() = 0;
  // Whether a run that ended without clearing its note made the very file
  // `found` (its status now: empty, on the device noted, with the note's
  // mark) at `name` in the directory open on `dir`. A true answer makes the
  // note this run's alone: it is noted again as this run's before the
  // answer, so that a kill from then on leaves it noted too.
  virtual bool take_leftover(int dir, std::string_view name, const NameStatus& found) = 0;
  // The same question, asked while planning: the note is left as it is.
  virtual bool holds_leftover(int dir, std::string_view name, const NameStatus& found) = 0;
};

// No journal: claims go on without one, and a placeholder a killed run left
// is refused like any other name.
class NoClaimJournal final : public ClaimJournal {
 public:
  std::optional<std::int64_t> note(int, dev_t, std::string_view) override { return {}; }
  void clear() override {}
  bool take_leftover(int, std::string_view, const NameStatus&) override { return false; }
  bool holds_leftover(int, std::string_view, const NameStatus&) override { return false; }
};

// Whether `found` is the placeholder `note` names: an empty regular file on
// the device noted, with the note's mark as its modification time.
bool is_noted_placeholder(const ClaimNote& note, const NameStatus& found);

// The journal of this process in `state_dir`: one small file per run,
// locked before any other run can see it and while the run lives, removed
// when the run ends. The directory is used only when it is the effective
// user's own (not a link, owned by that user, writable by nobody else),
// and made with mode 0700 when missing; otherwise, and with an empty
// `state_dir`, nothing is kept and claims go on without. Only regular
// files of that user are read, without blocking, and a note is taken over
// only under a lock that proves its run has ended (a living run holds its
// own exclusively; runs looking at once share theirs), and by the run
// whose removal of it succeeds. The journals of ended runs are read once
// and again only when the directory changes, and the places their notes
// name are looked at only on the file systems this run claims names on:
// never on a volume the run does not work on, whose daemon may not answer.
class FileClaimJournal final : public ClaimJournal {
 public:
  // Read-only (a dry run's): it only answers holds_leftover, and neither
  // writes nor removes anything.
  enum class Access { ReadWrite, ReadOnly };
  FileClaimJournal(SystemCalls& sys, std::string state_dir, Access access = Access::ReadWrite);
  ~FileClaimJournal() override;
  FileClaimJournal(const FileClaimJournal&) = delete;
  FileClaimJournal& operator=(const FileClaimJournal&) = delete;

  std::optional<std::int64_t> note(int dir, dev_t device, std::string_view name) override;
  void clear() override;
  bool take_leftover(int dir, std::string_view name, const NameStatus& found) override;
  bool holds_leftover(int dir, std::string_view name, const NameStatus& found) override;

 private:
  // An ended run's journal as last read: its note, or none (cleared, torn,
  // of an older form), and whether its run still held it then.
  struct Journal {
    std::string file;
    std::string text;
    std::optional<ClaimNote> note;
    bool living = false;
    bool unlocked = false;  // still being made when its run ended
    std::int64_t mtime = 0;
  };

  // The state directory, opened (and made, with `make`) once it is known
  // to be the user's own: its descriptor, or -1.
  int open_state(bool make);
  bool open_own();
  void drop_own();
  bool write_own(const ClaimNote& note);
  // Reads the journals of other runs again when the directory has changed
  // since they were read (and those whose runs were living, when `living`).
  void read_journals(bool living);
  // Opens `journal` again and checks, under a shared lock, that its run has
  // ended and that it still stands at its name holding what was read: its
  // descriptor (the lock held until it is closed), or -1.
  int reopen_ended(const Journal& journal);
  // Removes `journal` when its run has ended; true once it is gone.
  bool remove_ended(const Journal& journal);
  // The ended journal whose note is of `found` at `name` in the directory
  // open on `dir`.
  const Journal* leftover_of(int dir, std::string_view name, const NameStatus& found);
  // Removes what ended runs left with nothing to finish.
  void sweep();
  void worked_on(dev_t device);

  SystemCalls& sys_;
  std::string state_dir_;
  Access access_;
  int state_fd_ = -1;
  bool state_unusable_ = false;  // not the user's own, or not to be had
  std::string own_name_;
  int own_fd_ = -1;
  bool failed_ = false;  // this run's journal cannot be kept: claims go on without
  std::int64_t mark_ = 0;
  std::vector<Journal> journals_;
  bool journals_read_ = false;
  std::int64_t read_at_seconds_ = 0;  // the state directory's modification time then
  std::uint32_t read_at_nanoseconds_ = 0;
  std::vector<dev_t> devices_;  // the file systems this run claims names on
};

// Where the journal lives: $XDG_STATE_HOME/glyphmender, else
// $HOME/.local/state/glyphmender, each only when that directory (XDG) or
// the home exists and belongs to the effective user; else below that
// user's own home from the password database; "" when there is none (or
// the paths given are not absolute). Each directory is looked at through
// `sys`.
std::string claim_journal_directory(const char* xdg_state_home, const char* home,
                                    SystemCalls& sys = real_system_calls());

}  // namespace glyphmender
