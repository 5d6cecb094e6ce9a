// Opening the directory of a planned pair. A path can be changed under the
// run (a directory swapped for a link to somewhere else), so the directory
// found there must be the very one the scan listed; the renames then happen
// relative to it and cannot leave it.

#include "apply/listed_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace glyphmender {

ListedDirectory::~ListedDirectory() { close(); }

void ListedDirectory::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int ListedDirectory::open(std::string_view path, const DirectoryId& listed) {
  if (fd_ >= 0 && path == path_ && listed == id_) return 0;
  close();
  path_.assign(path);
  // O_PATH: a rename needs search and write rights on the directory, not
  // the right to read its listing.
  fd_ = ::open(path_.empty() ? "." : path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return errno;
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    const int error = errno;
    close();
    return error;
  }
  if (DirectoryId{st.st_dev, st.st_ino} != listed) {
    close();
    return ENOENT;
  }
  id_ = listed;
  return 0;
}

}  // namespace glyphmender
