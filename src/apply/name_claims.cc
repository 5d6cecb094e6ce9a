// Claiming a new name where the file system cannot rename without
// replacing. Every step that removes or replaces a name first checks, with
// a status query from the kernel's cache (no FUSE request), that the name
// still holds what this run put or found there; what another program did
// in between is left as it did it, as an atomic rename would have left it.

#include "apply/name_claims.h"

#include <fcntl.h>

#include <cerrno>

namespace glyphmender {

namespace {

using Kind = NameStatus::Kind;

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr int kReopenFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;

// Removes the placeholder file at `to` if it still is one.
void remove_placeholder(SystemCalls& sys, int dir, const char* to) {
  NameStatus now;
  if (sys.status(dir, to, now) == 0 && is_placeholder(now, Kind::Regular)) {
    sys.unlink(dir, to, false);
  }
}

// Renames `from` over the placeholder file at `to`, checked right before:
// if it is no longer the unused placeholder `made`, or the watch on it has
// seen another program use it, that program has taken the name.
int replace_placeholder(SystemCalls& sys, int dir, const char* from, const char* to,
                        const NameStatus& made, int watch) {
  NameStatus now;
  if (sys.status(dir, to, now) != 0 || !now.same_inode(made) ||
      !is_placeholder(now, Kind::Regular) || (watch >= 0 && sys.used_elsewhere(watch))) {
    return EEXIST;
  }
  const int error = sys.rename(dir, from, to);
  if (error != 0) remove_placeholder(sys, dir, to);
  return error;
}

// The rest of a file placeholder's claim, from a descriptor open on it for
// writing, marked or still to be marked. Another program that opens the
// placeholder to write into it takes it, even before its first write; two
// things see that open:
//   - a write lease, which succeeds only while no other descriptor has the
//     file open and which any later open breaks, until the close;
//   - a watch on the file, which sees opens, writes, removal and moves
//     from then on, past the close, up to the rename.
// Where neither is to be had, only a write is seen (by the size).
int finish_file_claim(SystemCalls& sys, int dir, const char* from, const char* to, int fd,
                      bool mark) {
  const int lease = sys.take_write_lease(fd);
  const int watch = lease == EAGAIN ? -1 : sys.watch(fd);
  NameStatus made;
  int error = lease == EAGAIN ? EEXIST : sys.fstat(fd, made);
  if (error == 0 && mark) error = sys.set_times(fd, kPlaceholderTime);
  if (error == 0 && lease == 0 && !sys.lease_held(fd)) error = EEXIST;
  if (error != 0 && error != EEXIST && mark) {
    // Unmarked, so no later run could tell it from a user's empty file:
    // removed while this run still holds it and it is still empty.
    NameStatus now;
    if (sys.status(dir, to, now) == 0 && now.same_inode(made) && now.size == 0) {
      sys.unlink(dir, to, false);
    }
  }
  // Closed before the rename: a file still open when it is replaced lives
  // on as a hidden ".fuse_hidden" name on FUSE, which costs the daemon a
  // rename and an unlink more.
  sys.close(fd);
  if (error == 0) error = replace_placeholder(sys, dir, from, to, made, watch);
  if (watch >= 0) sys.unwatch(watch);
  return error;
}

// Takes over a marked placeholder that an interrupted run left.
int adopt_file_placeholder(SystemCalls& sys, int dir, const char* from, const char* to) {
  int fd = -1;
  if (sys.open_at(dir, to, kReopenFlags, fd) != 0) return EEXIST;
  return finish_file_claim(sys, dir, from, to, fd, false);
}

}  // namespace

bool is_placeholder(const NameStatus& status, Kind kind) {
  return status.kind == kind && (kind != Kind::Regular || status.size == 0) &&
         status.mtime_seconds == kPlaceholderTime && status.mtime_nanoseconds == 0;
}

int claim_by_link(SystemCalls& sys, int dir, const char* from, const char* to) {
  int error = sys.link(dir, from, to);
  if (error == EEXIST) return finish_interrupted_claim(sys, dir, from, to);
  if (error != 0) return error;
  // The new name holds the entry linked; another program can only have
  // replaced it since, which an atomic rename would not have stopped.
  NameStatus linked;
  if (const int lost = sys.status(dir, to, linked)) return lost;
  NameStatus old_name;
  error = sys.status(dir, from, old_name);
  // Moved or removed meanwhile: the entry lives on at the new name alone.
  if (error == ENOENT) return 0;
  // Unknown: both names stay, and the next run finishes the pair.
  if (error != 0) return error;
  // Another entry saved at the old name since: the rename came first.
  if (!old_name.same_inode(linked)) return 0;
  error = sys.unlink(dir, from, false);
  if (error == 0 || error == ENOENT) return 0;
  // The old name stays: drop the new one again, only while both still name
  // the entry, so that it keeps one name whatever happens meanwhile.
  NameStatus now_new;
  NameStatus now_old;
  if (sys.status(dir, to, now_new) == 0 && now_new.same_inode(linked) &&
      sys.status(dir, from, now_old) == 0 && now_old.same_inode(linked)) {
    sys.unlink(dir, to, false);
  }
  return error;
}

int claim_by_file_placeholder(SystemCalls& sys, int dir, const char* from, const char* to) {
  int fd = -1;
  const int error = sys.open_at(dir, to, kCreateFlags, fd);
  if (error == EEXIST) return finish_interrupted_claim(sys, dir, from, to);
  if (error != 0) return error;
  return finish_file_claim(sys, dir, from, to, fd, true);
}

int claim_by_directory_placeholder(SystemCalls& sys, int dir, const char* from, const char* to) {
  // Not marked: on FUSE a mark is set by name, and another program that
  // swaps in a directory of its own at that moment would get the mark (and
  // NTFS may even give its directory the same inode number). Renaming at
  // once keeps the window one call wide; a directory that gains entries
  // meanwhile cannot be renamed over (ENOTEMPTY).
  const int error = sys.make_directory(dir, to);
  if (error == EEXIST) return finish_interrupted_claim(sys, dir, from, to);
  if (error != 0) return error;
  const int renamed = sys.rename(dir, from, to);
  if (renamed != 0) sys.unlink(dir, to, true);  // removes only an empty directory
  return renamed;
}

int finish_interrupted_claim(SystemCalls& sys, int dir, const char* from, const char* to) {
  NameStatus target;
  if (sys.status(dir, to, target) != 0) return EEXIST;
  NameStatus source;
  if (const int error = sys.status(dir, from, source)) return error;
  // Two names of one entry: a link claim stopped before it dropped the old
  // name. Dropping it now loses nothing.
  if (target.kind != Kind::Directory && target.same_inode(source)) {
    const int error = sys.unlink(dir, from, false);
    return error == ENOENT ? 0 : error;
  }
  if (source.kind == Kind::Directory || !is_placeholder(target, Kind::Regular)) return EEXIST;
  return adopt_file_placeholder(sys, dir, from, to);
}

}  // namespace glyphmender
