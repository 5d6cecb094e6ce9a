#pragma once

#include <sys/types.h>

namespace glyphmender {

// Which directory an entry was listed in: the walk records it, and the
// renames check that the directory they open is still this one.
struct DirectoryId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const DirectoryId&) const = default;
};

}  // namespace glyphmender
