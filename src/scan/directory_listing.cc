// Reading one directory whole: all names first, then one sort by bytes.
// Only links and entries of unknown type cost a status query.

#include "scan/directory_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rewrite/utf8.h"

namespace glyphmender {

namespace {

std::uint64_t big_endian(const unsigned char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, 8);
  return __builtin_bswap64(value);
}

// The first sixteen bytes as two numbers that compare like the bytes do.
// Names hold no NUL, so zero padding puts a prefix before its extensions.
void sort_keys(const char* name, std::size_t length, std::uint64_t& key0,
               std::uint64_t& key1) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, name, std::min<std::size_t>(length, 16));
  key0 = big_endian(bytes);
  key1 = big_endian(bytes + 8);
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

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
      if (errno == 0) break;
      const int error = errno;
      close();
      names_.clear();
      entries_.clear();
      return error;
    }
    const char* name = d->d_name;
    if (is_dot_or_dot_dot(name)) continue;
    const std::size_t length = std::strlen(name);
    Entry entry{};
    sort_keys(name, length, entry.key0, entry.key1);
    entry.offset = static_cast<std::uint32_t>(names_.size());
    entry.length = static_cast<std::uint16_t>(length);
    if (glyphmender::is_valid_utf8({name, length})) entry.flags |= kValidUtf8;
    if (d->d_type == DT_DIR) {
      entry.flags |= kDirectory;
    } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
      // Links are followed; a query that fails counts as no directory.
      struct stat st;
      entry.flags |= kStatChecked;
      if (fstatat(dirfd(dir_), name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
        entry.flags |= kDirectory;
      }
    }
    names_.append(name, length + 1);  // with its NUL
    entries_.push_back(entry);
  }
  const char* base = names_.data();
  std::sort(entries_.begin(), entries_.end(), [base](const Entry& a, const Entry& b) {
    if (a.key0 != b.key0) return a.key0 < b.key0;
    if (a.key1 != b.key1) return a.key1 < b.key1;
    if (a.length <= 16 || b.length <= 16) return a.length < b.length;
    return std::string_view(base + a.offset + 16, a.length - 16u) <
           std::string_view(base + b.offset + 16, b.length - 16u);
  });
  return 0;
}

}  // namespace glyphmender
