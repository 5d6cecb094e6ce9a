#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apply/claim_journal.h"
#include "system/system_calls.h"

namespace glyphmender::testing {

// One directory held in memory behind the renames' system-call seam: names
// point to inodes, which have a kind, a content and a modification time,
// and descriptors count who holds a file open. A script says what happens
// at chosen calls: a failure, another program's step before or after it,
// or the end of the process (from then on nothing the run asks happens).
class ModelDirectory;

// The claim journal beside the model: the note of the live run, and those
// that killed runs left.
class ModelJournal : public ClaimJournal {
 public:
  // Every note's mark: a placeholder that carries it is the one noted.
  static constexpr std::int64_t kMark = 1'000'000'000;
  std::optional<std::int64_t> note(int dir, dev_t device, std::string_view name) override;
  void clear() override;
  bool take_leftover(int dir, std::string_view name, const NameStatus& found) override;
  bool holds_leftover(int dir, std::string_view name, const NameStatus& found) override;
  // The process ends: its note, if any, is one of an ended run.
  void end_run();
  bool keeps_notes = true;  // false: no journal could be kept

 private:
  friend class ModelDirectory;
  struct Note {
    std::string name;
  };
  static bool is_placeholder(const NameStatus& found);
  const ModelDirectory* model_ = nullptr;  // whose process notes, while it lives
  std::optional<Note> live_;
  std::vector<Note> ended_;
};

class ModelDirectory : public SystemCalls {
 public:
  static constexpr int kDirectory = 3;  // the descriptor of the directory
  static constexpr dev_t kDevice = 7;

  // What the file system can do.
  bool takes_no_replace_flag = false;
  bool has_hard_links = true;
  bool has_leases = true;

  // The directory's contents, made or changed by "another program".
  void file(const std::string& name, const std::string& content);
  void directory(const std::string& name);
  void symlink(const std::string& name);
  void hard_link(const std::string& existing, const std::string& name);
  // A placeholder exactly as a killed claim leaves it: an empty file with
  // the mark, and the killed run's note of it in the journal.
  void placeholder_file(const std::string& name);
  void remove(const std::string& name);
  // Another program opens the name (creating it when missing, as O_CREAT
  // without O_EXCL does) and keeps it open; write() then writes through it.
  void open_elsewhere(const std::string& name);
  void write(const std::string& name, const std::string& content);
  // Another program's use of a watched file shows in used_elsewhere().
  void used(const std::string& name);

  // Every name with what it holds, sorted: "a=text" for a file, "d/" for a
  // directory, "l@" for a link; names of one inode end in " #N", N shared.
  std::vector<std::string> entries() const;

  // The script. Calls are counted by name from 1: "link", "unlink",
  // "rename", "rename_no_replace", "open_at", "set_times", "status", ...
  using Action = std::function<void(ModelDirectory&)>;
  void before(const std::string& call, int nth, Action action);
  void after(const std::string& call, int nth, Action action);
  void fail(const std::string& call, int nth, int error);
  // After `calls` more calls the process is gone: every later call fails
  // with ENOTCONN and changes nothing, and its note in the journal stays
  // behind. revive() starts a new process.
  void end_after(std::size_t calls);
  void revive();
  // The calls made so far, by name, in order.
  std::vector<std::string> calls;
  int last_open_directory_flags = 0;
  ModelJournal journal;

  ModelDirectory() { journal.model_ = this; }
  ModelDirectory(const ModelDirectory&) = delete;
  ModelDirectory& operator=(const ModelDirectory&) = delete;
  bool process_gone() const { return calls_left_ == 0; }

  int open_directory(int at, std::string_view path, int flags, int& fd) override;
  int fstat(int fd, NameStatus& status) override;
  int rename_no_replace(int dir, const char* from, const char* to) override;
  int rename(int dir, const char* from, const char* to) override;
  int link(int dir, const char* from, const char* to) override;
  int unlink(int dir, const char* name, bool directory) override;
  int open_at(int dir, const char* name, int flags, int& fd) override;
  int close(int fd) override;
  int take_write_lease(int fd) override;
  bool lease_broken(int fd) override;
  int watch(int fd) override;
  bool used_elsewhere(int watch) override;
  void unwatch(int watch) override;
  bool has_watches = true;
  int set_times(int fd, std::int64_t seconds) override;
  int settle(int dir, const char* name) override;
  int status(int dir, const char* name, NameStatus& status) override;
  int file_system(int, FileSystemInfo& info) override {
    info = {kFuseSuperMagic, 255};
    return 0;
  }
  // The walk is no part of the model, nor are the run's own files.
  int target_status(int, const char*, NameStatus&) override { return ENOSYS; }
  int identity(int, NameStatus&) override { return ENOSYS; }
  int read_directory(int, char*, std::size_t, std::size_t&) override { return ENOSYS; }
  int file_system_at(const char*, FileSystemInfo&) override { return ENOSYS; }
  int lock(int, bool) override { return ENOSYS; }
  int write_at(int, std::string_view, std::uint64_t) override { return ENOSYS; }
  int write(int, std::string_view, std::size_t&) override { return ENOSYS; }
  int read_at(int, std::uint64_t, std::size_t, std::string&) override { return ENOSYS; }
  int read(int, char*, std::size_t, std::size_t&) override { return ENOSYS; }
  int sync(int) override { return ENOSYS; }
  int stamp_now(int) override { return ENOSYS; }
  int truncate(int, std::uint64_t) override { return ENOSYS; }
  int make_directory(int, const char*) override { return ENOSYS; }
  int list(int, std::vector<std::string>&) override { return ENOSYS; }
  CheckedOpen open_checked(std::string_view, const FileTime&) override { return {-1, ENOSYS, {}}; }
  int path_of(int, std::string&) override { return ENOSYS; }
  int mount_points(std::vector<std::string>&) override { return ENOSYS; }

 private:
  NameStatus status_of(std::size_t inode) const;
  struct Inode {
    NameStatus::Kind kind = NameStatus::Kind::Regular;
    std::string content;
    std::int64_t mtime = 0;
    int opens_elsewhere = 0;
    int lease = -1;  // the descriptor holding a write lease
    bool watched = false;
    bool used_elsewhere = false;  // seen by the watch
  };
  struct Step {
    Action before;
    Action after;
    int error = 0;
  };

  template <class Effect>
  int call(const std::string& name, Effect effect);
  // Counts the call and runs what the script does before it; returns the
  // error the call must fail with, or 0.
  int enter(const std::string& name);
  void leave();
  std::size_t make(NameStatus::Kind kind, const std::string& content);
  const Inode* at(const std::string& name) const;
  std::int64_t tick() { return ++clock_; }

  std::map<std::string, std::size_t> names_;
  std::map<std::size_t, Inode> inodes_;
  std::map<int, std::size_t> descriptors_;
  std::set<int> lease_breaks_;  // told, not yet asked for: the pending SIGIO
  std::map<std::string, int> counts_;
  std::map<std::pair<std::string, int>, Step> script_;
  Action pending_after_;
  std::size_t next_inode_ = 100;
  int next_fd_ = 10;
  friend class ModelJournal;
  std::int64_t clock_ = 1'700'000'000;
  std::size_t calls_left_ = SIZE_MAX;
};

}  // namespace glyphmender::testing
