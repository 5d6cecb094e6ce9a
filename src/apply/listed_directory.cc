// Opening the directory of a planned pair. A path can be changed under the
// run (a directory swapped for a link to somewhere else), so the directory
// found there must be the very one the scan listed; the renames then happen
// relative to it and cannot leave it.

#include "apply/listed_directory.h"

#include <fcntl.h>

#include <cerrno>

namespace glyphmender {

const int ListedDirectory::kOpenFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

ListedDirectory::~ListedDirectory() { close(); }

void ListedDirectory::close() {
  if (fd_ >= 0) sys_.close(fd_);
  fd_ = -1;
}

int ListedDirectory::open(std::string_view path, const DirectoryId& listed) {
  if (fd_ >= 0 && path == path_ && listed == id_) return 0;
  close();
  path_.assign(path);
  if (const int error = sys_.open_directory(AT_FDCWD, path_, kOpenFlags, fd_)) {
    fd_ = -1;
    return error;
  }
  NameStatus found;
  if (const int error = sys_.fstat(fd_, found)) {
    close();
    return error;
  }
  if (DirectoryId{found.device, found.inode} != listed) {
    close();
    return ENOENT;
  }
  id_ = listed;
  return 0;
}

}  // namespace glyphmender
