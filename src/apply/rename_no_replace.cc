// A rename that never replaces an existing entry: losing a user's file to a
// name clash is worse than leaving one name unfixed. Both names are taken in
// one open directory, so the entry cannot leave it.

#include "apply/rename_no_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace glyphmender {

namespace {

#ifndef RENAME_NOREPLACE
constexpr unsigned kRenameNoReplace = 1;
#else
constexpr unsigned kRenameNoReplace = RENAME_NOREPLACE;
#endif

// A directory as the new name: renaming a directory over an empty one
// replaces it, and nothing else can be lost with it.
int claim_by_directory(int dir, const char* from, const char* to) {
  if (mkdirat(dir, to, 0700) != 0) return errno;
  if (renameat(dir, from, dir, to) == 0) return 0;
  const int error = errno;
  unlinkat(dir, to, AT_REMOVEDIR);  // only ever removes an empty directory
  return error;
}

// An empty file as the new name, then the rename over it. The placeholder is
// removed again only while it is still the one made here.
int claim_by_placeholder(int dir, const char* from, const char* to) {
  const int fd = openat(dir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  struct stat made;
  const bool known = fstat(fd, &made) == 0;
  close(fd);
  if (renameat(dir, from, dir, to) == 0) return 0;
  const int error = errno;
  struct stat now;
  if (known && fstatat(dir, to, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == made.st_dev &&
      now.st_ino == made.st_ino && now.st_size == 0) {
    unlinkat(dir, to, 0);
  }
  return error;
}

// The new name claimed by a second link to the entry, then the old link
// dropped; when that fails, the new link is dropped again.
int claim_by_link(int dir, const char* from, const char* to) {
  if (linkat(dir, from, dir, to, 0) != 0) return errno;
  if (unlinkat(dir, from, 0) == 0) return 0;
  const int error = errno;
  unlinkat(dir, to, 0);
  return error;
}

// Why a hard link may be refused although the name is free: the entry is a
// directory, or the file system (or its settings) have no hard links.
bool link_refused(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK ||
         error == EXDEV;
}

int claim_then_rename(int dir, const char* from, const char* to, dev_t device,
                      FileSystemNotes& notes) {
  if (!notes.lacks_hard_links(device)) {
    const int error = claim_by_link(dir, from, to);
    if (!link_refused(error)) return error;
  }
  struct stat st;
  if (fstatat(dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return claim_by_directory(dir, from, to);
  if (!notes.lacks_hard_links(device)) notes.note_lacks_hard_links(device);
  return claim_by_placeholder(dir, from, to);
}

}  // namespace

bool FileSystemNotes::has(const std::vector<dev_t>& devices, dev_t device) {
  return std::find(devices.begin(), devices.end(), device) != devices.end();
}

int rename_no_replace(int directory, const char* from, const char* to, dev_t device,
                      FileSystemNotes& notes) {
  if (!notes.refuses_no_replace(device)) {
    if (syscall(SYS_renameat2, directory, from, directory, to, kRenameNoReplace) == 0) return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // FUSE refuses the flag itself. An EINVAL for another reason (a name the
    // file system does not accept) comes back from the claim as well, and
    // then says nothing about the flag.
    const int claimed = claim_then_rename(directory, from, to, device, notes);
    if (claimed != EINVAL) notes.note_refuses_no_replace(device);
    return claimed;
  }
  return claim_then_rename(directory, from, to, device, notes);
}

}  // namespace glyphmender
