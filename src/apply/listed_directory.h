#pragma once

#include <string>
#include <string_view>

#include "plan/directory_id.h"
#include "system/system_calls.h"

namespace glyphmender {

// The directory a run of pairs is renamed in, opened by its planned path and
// kept open while consecutive pairs share it.
class ListedDirectory {
 public:
  // The flags of the open: O_PATH, since a rename needs search and write
  // rights on the directory, not the right to read its listing.
  static const int kOpenFlags;

  explicit ListedDirectory(SystemCalls& sys) : sys_(sys) {}
  ListedDirectory(const ListedDirectory&) = delete;
  ListedDirectory& operator=(const ListedDirectory&) = delete;
  ~ListedDirectory();

  // Opens `path` ("" is the working directory; links are followed, as the
  // walk followed them, however many) unless it is open already, and checks
  // that it is the directory the scan listed. Returns 0, the error of the
  // open, or ENOENT when another directory now stands at that path.
  int open(std::string_view path, const DirectoryId& listed);

  // The open directory, valid after open() returned 0.
  int fd() const { return fd_; }

 private:
  void close();

  SystemCalls& sys_;
  int fd_ = -1;
  std::string path_;
  DirectoryId id_;
};

}  // namespace glyphmender
