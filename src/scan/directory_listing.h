#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glyphmender {

// The whole contents of one directory, sorted by name bytes, with each
// entry's directory test already answered. Names live in one buffer, each
// followed by a NUL so it can be handed to the system as it is.
class DirectoryListing {
 public:
  DirectoryListing() = default;
  DirectoryListing(DirectoryListing&&) noexcept;
  DirectoryListing& operator=(DirectoryListing&&) noexcept;
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;
  ~DirectoryListing();

  // Reads every entry but "." and ".." of the directory open on `fd`, which
  // the listing takes over. Returns 0, or the error number of the failing
  // call; then the listing is empty. Buffers are reused from earlier reads.
  // Without `use_types` every entry's type is asked with a status query.
  int read(int fd, bool use_types = true);

  // The descriptor of the listed directory, or -1 once closed.
  int fd() const { return fd_; }
  void close();

  std::size_t size() const { return entries_.size(); }
  std::string_view name(std::size_t i) const {
    return {names_.data() + entries_[i].offset, entries_[i].length};
  }
  const char* name_c_str(std::size_t i) const { return names_.data() + entries_[i].offset; }
  bool is_valid_utf8(std::size_t i) const { return entries_[i].flags & kValidUtf8; }
  // True when a link-following status query would report a directory.
  bool is_directory(std::size_t i) const { return entries_[i].flags & kDirectory; }
  // True when the directory test came from the listing's own entry type,
  // not from a status query.
  bool type_from_listing(std::size_t i) const { return !(entries_[i].flags & kStatChecked); }

 private:
  enum : std::uint8_t { kDirectory = 1, kStatChecked = 2, kValidUtf8 = 4 };
  struct Entry {
    std::uint64_t key0;  // name bytes 0-7 and 8-15, big-endian, zero-padded:
    std::uint64_t key1;  // most comparisons end here
    std::uint64_t offset;
    std::uint16_t length;
    std::uint8_t flags;
  };
  static constexpr std::size_t kReadBufferBytes = 64 * 1024;
  void add(const char* name, std::size_t length, unsigned char type);

  int fd_ = -1;
  std::string names_;
  std::vector<Entry> entries_;
};

}  // namespace glyphmender
