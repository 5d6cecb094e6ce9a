// Reading one directory whole: all names first, then one sort by bytes.
// Only links and entries of unknown type cost a status query.

#include "scan/directory_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frame/utf8.h"

namespace glyphmender {

namespace {

std::uint64_t big_endian(const unsigned char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, 8);
  return __builtin_bswap64(value);
}

// The first sixteen bytes of a name as two numbers that compare like the
// bytes do. `name` may be followed by anything; bytes past `length` count as
// zero, and since names hold no NUL, a prefix sorts before its extensions.
void sort_keys(const char* name, std::size_t length, std::uint64_t& key0, std::uint64_t& key1) {
  const auto unused_bits = [](std::size_t used) { return ~0ull >> (8 * used); };
  key0 = big_endian(reinterpret_cast<const unsigned char*>(name));
  key1 = big_endian(reinterpret_cast<const unsigned char*>(name) + 8);
  if (length < 8) {
    key0 &= ~unused_bits(length);
    key1 = 0;
  } else if (length < 16) {
    key1 &= ~unused_bits(length - 8);
  }
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

void DirectoryListing::add(const char* name, std::size_t length, unsigned char type) {
  Entry entry{};
  entry.offset = names_.size();
  entry.length = static_cast<std::uint16_t>(length);
  if (glyphmender::is_valid_utf8({name, length})) entry.flags |= kValidUtf8;
  if (type == DT_DIR) {
    entry.flags |= kDirectory;
  } else if (type == DT_LNK || type == DT_UNKNOWN) {
    // Links are followed; a query that fails counts as no directory.
    struct stat st;
    entry.flags |= kStatChecked;
    if (fstatat(fd_, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) entry.flags |= kDirectory;
  }
  names_.append(name, length + 1);  // with its NUL
  entries_.push_back(entry);
}

DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept
    : fd_(other.fd_), names_(std::move(other.names_)), entries_(std::move(other.entries_)) {
  other.fd_ = -1;
}

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
    names_ = std::move(other.names_);
    entries_ = std::move(other.entries_);
  }
  return *this;
}

DirectoryListing::~DirectoryListing() { close(); }

void DirectoryListing::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int DirectoryListing::read(int fd, bool use_types) {
  close();
  names_.clear();
  entries_.clear();
  fd_ = fd;
  // The records are read straight from the kernel: no directory stream,
  // so no status query or descriptor-flag calls beyond the caller's own.
  // One buffer serves every listing; a listing is read whole before the
  // next one starts.
  alignas(dirent64) static thread_local char buffer[kReadBufferBytes];
  for (;;) {
    const ssize_t got = getdents64(fd_, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close();
      names_.clear();
      entries_.clear();
      return error;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (is_dot_or_dot_dot(name)) continue;
      add(name, std::strlen(name), use_types ? d->d_type : static_cast<unsigned char>(DT_UNKNOWN));
    }
  }
  // Sixteen bytes of slack, so that every name can be read sixteen at once.
  names_.append(16, '\0');
  const char* base = names_.data();
  for (Entry& entry : entries_) {
    sort_keys(base + entry.offset, entry.length, entry.key0, entry.key1);
  }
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
