#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glyphmender {

// The whole contents of one directory, sorted by name bytes, with each
// entry's directory test already answered. Names live in one buffer.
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
  // call; then the listing is empty.
  int read(int fd);

  // The descriptor of the listed directory, or -1 once closed.
  int fd() const;
  void close();

  std::size_t size() const { return entries_.size(); }
  std::string_view name(std::size_t i) const {
    return {names_.data() + entries_[i].offset, entries_[i].length};
  }
  // True when a link-following status query would report a directory.
  bool is_directory(std::size_t i) const { return entries_[i].directory; }
  // True when the directory test came from the listing's own entry type,
  // not from a status query.
  bool type_from_listing(std::size_t i) const { return !entries_[i].stat_checked; }

 private:
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
    bool directory;
    bool stat_checked;
  };
  DIR* dir_ = nullptr;
  std::string names_;
  std::vector<Entry> entries_;
};

}  // namespace glyphmender
