// Claiming a new name where the file system cannot rename without
// replacing. Every step that removes or replaces a name first checks, with
// a status query from the kernel's cache (no FUSE request), that the name
// still holds what this run put or found there; what another program did
// in between is left as it did it, as an atomic rename would have left it.

#include "apply/name_claims.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace glyphmender {

namespace {

using Kind = NameStatus::Kind;

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// What stands at a name may have changed since it was looked at: a FIFO
// put there must not hold the run.
constexpr int kReopenFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool still_empty(const NameStatus& now, const NameStatus& made) {
  return now.same_inode(made) && now.kind == Kind::Regular && now.size == 0;
}

// Whether another program has taken the placeholder file at `to`, open on
// `fd`: the name no longer holds the empty file `made`, or an open has
// broken the lease, or the watch has seen another program use it. The watch
// is asked last, right before the rename: it sees whatever was done to the
// file up to then, a removal or a rename over it included.
bool placeholder_taken(const Claim& c, int fd, const NameStatus& made, bool leased, int watch) {
  NameStatus now;
  return c.sys.status(c.dir, c.to, now) != 0 || !still_empty(now, made) ||
         (leased && c.sys.lease_broken(fd)) || (watch >= 0 && c.sys.used_elsewhere(watch));
}

// The rest of a file placeholder's claim, from a descriptor open on it for
// writing. Another program that opens the placeholder to write into it
// takes it, even before its first write; two things see that open:
//   - a write lease, which succeeds only while no other descriptor has the
//     file open and which any later open breaks. It is held through the
//     rename: an open that begins before it is seen right before the
//     rename, and one that begins during it waits for the close, after
//     which it finds the file replaced (the one-call window);
//   - a watch on the file, which sees opens, writes, removal and moves
//     from then on, up to the rename. It also keeps the kernel from
//     forgetting the file, whose inode number exfat-fuse would change.
// Where neither is to be had, only a write is seen (by the size). Both are
// taken before the last look, and the last look comes once the directory
// has settled: a removal, a rename onto the name or a file made there that
// another program began before it has then ended and shows, where a FUSE
// daemon still working on it would hide it from the look. What begins in
// the instant after is not seen, and a file put there then is replaced (the
// window README names).
// Renaming over a file still open costs the FUSE daemon a hidden
// ".fuse_hidden" name until the close: the price of the lease.
int finish_file_claim(const Claim& c, int fd, const NameStatus& made) {
  const int lease = c.sys.take_write_lease(fd);
  const int watch = lease == EAGAIN ? -1 : c.sys.watch(fd);
  int error = lease == EAGAIN ? EEXIST : 0;
  if (error == 0) c.sys.settle(c.dir, c.from);
  if (error == 0 && placeholder_taken(c, fd, made, lease == 0, watch)) error = EEXIST;
  const bool renaming = error == 0;
  if (renaming) error = c.sys.rename(c.dir, c.from, c.to);
  // After a failed rename the placeholder goes, while still held: an open
  // by another program waits for the close, so one it began since the last
  // look is seen now and the name left to it.
  if (renaming && error != 0 && !placeholder_taken(c, fd, made, lease == 0, watch)) {
    c.sys.unlink(c.dir, c.to, false);
  }
  c.sys.close(fd);
  if (watch >= 0) c.sys.unwatch(watch);
  return error;
}

// Takes over the empty placeholder `left` that a killed run left (and whose
// note is this run's by now): only while the name still holds that very
// file.
int adopt_file_placeholder(const Claim& c, const NameStatus& left) {
  int fd = -1;
  if (c.sys.open_at(c.dir, c.to, kReopenFlags, fd) != 0) return EEXIST;
  NameStatus held;
  if (c.sys.fstat(fd, held) != 0 || !held.same_file(left) || !still_empty(held, left) ||
      held.mtime_seconds != left.mtime_seconds) {
    c.sys.close(fd);
    return EEXIST;
  }
  return finish_file_claim(c, fd, held);
}

}  // namespace

int claim_by_link(const Claim& c) {
  int error = c.sys.link(c.dir, c.from, c.to);
  if (error == EEXIST) return finish_interrupted_claim(c);
  if (error != 0) return error;
  // The new name holds the entry linked; another program can only have
  // replaced it since, which an atomic rename would not have stopped.
  NameStatus linked;
  if (const int lost = c.sys.status(c.dir, c.to, linked)) return lost;
  NameStatus old_name;
  error = c.sys.status(c.dir, c.from, old_name);
  // Moved or removed meanwhile: the entry lives on at the new name alone.
  if (error == ENOENT) return 0;
  // Unknown: both names stay, and the next run finishes the pair.
  if (error != 0) return error;
  // Another entry saved at the old name since: the rename came first.
  if (!old_name.same_inode(linked)) return 0;
  error = c.sys.unlink(c.dir, c.from, false);
  if (error == 0 || error == ENOENT) return 0;
  // The old name stays: drop the new one again, only while both still name
  // the entry, so that it keeps one name whatever happens meanwhile.
  NameStatus now_new;
  NameStatus now_old;
  if (c.sys.status(c.dir, c.to, now_new) == 0 && now_new.same_inode(linked) &&
      c.sys.status(c.dir, c.from, now_old) == 0 && now_old.same_inode(linked)) {
    c.sys.unlink(c.dir, c.to, false);
  }
  return error;
}

int claim_by_file_placeholder(const Claim& c, dev_t device) {
  // Noted before it stands, and marked right after it does: a file another
  // program makes at the name never carries the mark. A run killed while
  // the file system makes it, or before the mark is given, leaves an empty
  // file no later run touches.
  const std::optional<std::int64_t> mark = c.journal.note(c.dir, device, c.to);
  int fd = -1;
  int error = c.sys.open_at(c.dir, c.to, kCreateFlags, fd);
  if (error != 0) c.journal.clear();
  if (error == EEXIST) return finish_interrupted_claim(c);
  if (error != 0) return error;
  if (mark) c.sys.set_times(fd, *mark);
  NameStatus made;
  if ((error = c.sys.fstat(fd, made)) != 0) {
    c.sys.close(fd);
  } else {
    error = finish_file_claim(c, fd, made);
  }
  c.journal.clear();
  return error;
}

int claim_by_free_name(const Claim& c) {
  // No placeholder: an empty directory at the new name would be one that
  // another program, woken by its creation, could swap for its own before
  // the rename replaced it. The rename comes straight after the check, and
  // what can appear at the name in between stops it (a file, or a
  // directory with anything in it); only an empty directory made in that
  // very instant is renamed over. Nothing is left if the run is killed.
  // The directory settles first, so that a directory another program is
  // making at the name by then is seen.
  c.sys.settle(c.dir, c.from);
  NameStatus target;
  const int taken = c.sys.status(c.dir, c.to, target);
  if (taken == 0) return finish_interrupted_claim(c);
  if (taken != ENOENT) return taken;
  const int error = c.sys.rename(c.dir, c.from, c.to);
  return error == ENOTDIR || error == ENOTEMPTY ? EEXIST : error;
}

int finish_interrupted_claim(const Claim& c) {
  NameStatus target;
  if (c.sys.status(c.dir, c.to, target) != 0) return EEXIST;
  NameStatus source;
  if (const int error = c.sys.status(c.dir, c.from, source)) return error;
  // Two names of one entry: a link claim stopped before it dropped the old
  // name. Dropping it now loses nothing.
  if (target.kind != Kind::Directory && target.same_inode(source)) {
    const int error = c.sys.unlink(c.dir, c.from, false);
    return error == ENOENT ? 0 : error;
  }
  // The very empty file that the journal says a killed run made there, for
  // an entry that is no directory: its placeholder. (A directory's new name
  // never gets one.)
  if (source.kind == Kind::Directory || target.kind != Kind::Regular || target.size != 0 ||
      !c.journal.take_leftover(c.dir, c.to, target)) {
    return EEXIST;
  }
  const int error = adopt_file_placeholder(c, target);
  c.journal.clear();
  return error;
}

}  // namespace glyphmender
