#pragma once

#include <string_view>

namespace glyphmender {

// The one way the run opens a directory by path, relative to the directory
// open on `at` (or AT_FDCWD; a path that starts with "/" starts at the
// root), with `flags` for the last component: in one lookup when it can,
// and else one component at a time, each lookup then following the links
// of one component only: so a path through more links than one lookup
// follows (40 on Linux), or longer than a path may be (PATH_MAX), still
// opens. Returns the descriptor, or -1 with errno set.
int open_directory_at(int at, std::string_view path, int flags);

// The same, one component at a time from the start.
int open_by_components(int at, std::string_view path, int flags);

}  // namespace glyphmender
