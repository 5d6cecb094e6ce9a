#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace glyphmender {

// Which new name a run is claiming with a placeholder, kept outside the
// tree, so that the run after one that was killed can tell the empty name it
// left from a user's own: an empty file or directory carries nothing a
// later run could recognise, from the instant it is made.
class ClaimJournal {
 public:
  virtual ~ClaimJournal() = default;
  // Before making a placeholder for `name` in the directory open on `dir`.
  virtual void note(int dir, std::string_view name) = 0;
  // Once that claim has ended, whatever its outcome.
  virtual void clear() = 0;
  // Whether a run that ended without clearing its note was claiming `name`
  // in the directory open on `dir`, at about `mtime_seconds` (when the
  // placeholder it made was made). A true answer is used up.
  virtual bool left_by_ended_run(int dir, std::string_view name, std::int64_t mtime_seconds) = 0;
};

// The journal of this process in `state_dir`, a directory it makes if need
// be (mode 0700): one small file per run, locked while the run lives,
// removed when it ends normally. With an empty `state_dir` nothing is kept.
class FileClaimJournal final : public ClaimJournal {
 public:
  explicit FileClaimJournal(std::string state_dir) : state_dir_(std::move(state_dir)) {}
  ~FileClaimJournal() override;
  FileClaimJournal(const FileClaimJournal&) = delete;
  FileClaimJournal& operator=(const FileClaimJournal&) = delete;

  void note(int dir, std::string_view name) override;
  void clear() override;
  bool left_by_ended_run(int dir, std::string_view name, std::int64_t mtime_seconds) override;

 private:
  bool open_own();
  // Goes through the journals of ended runs: removes those with nothing
  // left to finish, and the one whose note is for `name` in `path` at about
  // `mtime_seconds`, which it reports found.
  bool sweep_ended(std::string_view path, std::string_view name, std::int64_t mtime_seconds);

  std::string state_dir_;
  std::string own_path_;
  int fd_ = -1;
  bool failed_ = false;  // the journal cannot be kept: claims go on without
};

// Where the journal lives: $XDG_STATE_HOME/glyphmender, or
// $HOME/.local/state/glyphmender; "" when neither is an absolute path.
std::string claim_journal_directory(const char* xdg_state_home, const char* home);

}  // namespace glyphmender
