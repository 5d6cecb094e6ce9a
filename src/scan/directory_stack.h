#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/interrupt.h"
#include "plan/directory_id.h"
#include "scan/directory_listing.h"
#include "scan/entered_directories.h"
#include "scan/walk_options.h"
#include "scan/walk_path.h"

namespace glyphmender {

// Where the walk of one listed directory stands. A "**" level before a plain
// name starts by trying that name here (zero levels); levels whose names are
// matched against a wildcard with a leading "." try ".." and "." next; then
// the entries, one by one. A "**" level whose entry matched and started a
// walk of its own enters that entry when the walk comes back.
enum class Stage : std::uint8_t { ZeroLevels, DotDot, Dot, Entries, EnterLastEntry };

// One directory the walk is inside: listed whole, and where its walk stands.
struct WalkLevel {
  explicit WalkLevel(SystemCalls& sys) : listing(sys) {}
  DirectoryListing listing;
  DirectoryId id;
  std::size_t path_length = 0;  // the directory's path is path[0, path_length)
  std::size_t component = 0;    // what the listed names are matched against
  std::size_t next = 0;         // the next listed entry to take
  Stage stage = Stage::Entries;
  std::size_t walk = 0;  // which walk of a "**" it belongs to; 0 for none
  // Whether the inode numbers its listing gives the directories in it are
  // theirs, on its own device: its file system keeps them so, and no file
  // system is mounted anywhere below it.
  bool lists_true_inodes = false;
};

// How to open a directory: relative to an open parent's descriptor by its
// name in the parent's listing, or by path when `parent_fd` is -1.
struct Opening {
  int parent_fd = -1;
  const char* name = nullptr;
  bool unconfirmed = false;  // no status query has said "directory" yet
  // The inode number the parent's listing gives a directory it lists as
  // one (0: none, as for a link, an entry of unknown type, or a path).
  ino_t listed_inode = 0;
};

// What became of a directory the walk would enter.
enum class Admission {
  Entered,        // listed and pushed
  Cycle,          // its "**" is inside it already: a cycle of links (ELOOP)
  AlreadyWalked,  // its "**" walked it by another path: silently skipped
  NoDirectory,    // it no longer is one, or only a listing said it was
  Failed,         // it could not be opened or listed: `error` says why
};

// The directories the walk is inside, innermost last. The innermost ones
// hold their descriptors, as many as the descriptor budget allows, and each
// directory is opened relative to its parent; a directory whose descriptor
// went to deeper levels is opened again, once, when the walk comes back to
// it and opens its entries. Without a budget, or when that reopening fails,
// a directory is opened by path, one component at a time from the nearest
// held directory when its path goes through more links than one lookup
// follows or is longer than a path may be. Levels stay where they are while
// others are pushed and popped above them. Every call on the tree is a call
// of the options' system.
class DirectoryStack {
 public:
  DirectoryStack(WalkPath& path, const StopToken& stop, const WalkOptions& options);

  // Opens and lists the directory at `path` as component `component` of
  // walk `walk` (0: a directory no "**" walks, which is always entered).
  // On Entered its level is on top; on Failed, `error` is set.
  Admission push(const Opening& how, std::size_t component, std::size_t walk, int& error);
  void pop();

  bool empty() const { return depth_ == 0; }
  std::size_t size() const { return depth_; }
  WalkLevel& top() { return *levels_[depth_ - 1]; }
  // A number for a walk of a "**" started afresh.
  std::size_t new_walk() { return ++walks_; }
  // How many descriptors the stack may hold.
  std::size_t budget() const { return budget_; }

 private:
  int open_listed(const Opening& how, bool& relative, int& fd);
  // What open_listed does when the first open fails with `error`.
  [[gnu::noinline]] int open_listed_again(int error, bool& relative, int& fd);
  int open_below_nearest_held(int flags, int& fd) const;
  int identify(int fd, DirectoryId& id) const;
  // Whether a directory identified by its own query lists true inode
  // numbers (WalkLevel::lists_true_inodes): asked of its file system once
  // per device, and of the mount table, read once.
  bool lists_true_inodes(int fd, dev_t device);
  int hold_top_again();
  void release_descriptors();
  Admission admit(std::size_t component, std::size_t walk, const DirectoryId& id);
  // A directory the walk entered before: a cycle when it is inside it still.
  [[gnu::noinline]] Admission entered_before(std::size_t component, const DirectoryId& id) const;

  WalkPath& path_;
  const StopToken& stop_;
  const WalkOptions options_;
  SystemCalls& sys_;
  std::size_t budget_;
  std::size_t walks_ = 0;
  EnteredDirectories entered_;                       // every directory each walk of a "**" entered
  std::vector<std::pair<dev_t, bool>> true_inodes_;  // by device: its file system keeps them
  std::vector<std::string> mount_points_;
  bool mount_points_read_ = false;
  bool mount_points_known_ = false;
  // Levels [0, depth_) are the stack; a few past it wait to be reused.
  std::vector<std::unique_ptr<WalkLevel>> levels_;
  std::size_t depth_ = 0;
  std::size_t held_from_ = 0;  // levels from this one up hold their descriptors
};

}  // namespace glyphmender
