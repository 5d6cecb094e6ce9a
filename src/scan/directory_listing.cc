// Reading one directory whole: all names first, then one sort by bytes.
// Only links and entries of unknown type cost a status query.

#include "scan/directory_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace glyphmender {

DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept
    : dir_(other.dir_),
      names_(std::move(other.names_)),
      entries_(std::move(other.entries_)) {
  other.dir_ = nullptr;
}

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
  if (this != &other) {
    close();
    dir_ = other.dir_;
    other.dir_ = nullptr;
    names_ = std::move(other.names_);
    entries_ = std::move(other.entries_);
  }
  return *this;
}

DirectoryListing::~DirectoryListing() { close(); }

int DirectoryListing::fd() const { return dir_ ? dirfd(dir_) : -1; }

void DirectoryListing::close() {
  if (dir_) closedir(dir_);
  dir_ = nullptr;
}

int DirectoryListing::read(int fd) {
  close();
  names_.clear();
  entries_.clear();
  dir_ = fdopendir(fd);
  if (!dir_) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  for (;;) {
    errno = 0;
    const dirent* d = readdir(dir_);
    if (!d) {
      if (errno != 0) {
        const int error = errno;
        close();
        names_.clear();
        entries_.clear();
        return error;
      }
      break;
    }
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
      continue;
    }
    const std::size_t length = std::char_traits<char>::length(name);
    Entry entry{static_cast<std::uint32_t>(names_.size()),
                static_cast<std::uint32_t>(length), false, false};
    if (d->d_type == DT_DIR) {
      entry.directory = true;
    } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
      // Links are followed; a query that fails counts as no directory.
      struct stat st;
      entry.stat_checked = true;
      entry.directory = fstatat(dirfd(dir_), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    names_.append(name, length);
    entries_.push_back(entry);
  }
  const char* base = names_.data();
  std::sort(entries_.begin(), entries_.end(), [base](const Entry& a, const Entry& b) {
    return std::string_view(base + a.offset, a.length) <
           std::string_view(base + b.offset, b.length);
  });
  return 0;
}

}  // namespace glyphmender
