#pragma once

#include <cstdint>

#include <string>
#include <string_view>
#include "frame/file_time.h"

namespace glyphmender {

// A directory opened by path, or why not.
struct CheckedOpen {
  int fd = -1;             // O_PATH, or -1
  int error = 0;           // the failing call's error, when no link stopped it
  std::string newer_link;  // the link made too late, when one stopped it
};

// Opens the directory at the absolute `path` one component at a time,
// following each symbolic link on the way (those its targets hold too)
// only when it was made before `since` (by its status-change time, at the
// precision the file system gives it; see changed_since): a path that a
// link made since turns elsewhere is not followed. ".." steps to the parent
// of where the path has led.
CheckedOpen open_without_newer_links(std::string_view path, const FileTime& since);

}  // namespace glyphmender
