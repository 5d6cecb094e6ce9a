// A rename that never replaces an existing entry: losing a user's file to a
// name clash is worse than leaving one name unfixed.

#include "apply/rename_no_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace glyphmender {

namespace {

#ifndef RENAME_NOREPLACE
constexpr unsigned kRenameNoReplace = 1;
#else
constexpr unsigned kRenameNoReplace = RENAME_NOREPLACE;
#endif

}  // namespace

int rename_no_replace(const char* from, const char* to) {
  if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace) == 0) {
    return 0;
  }
  const int error = errno;
  // FUSE and some older file systems refuse the flag itself.
  if (error != EINVAL && error != ENOSYS) return error;
  struct stat st;
  if (lstat(to, &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  if (std::rename(from, to) == 0) return 0;
  return errno;
}

}  // namespace glyphmender
