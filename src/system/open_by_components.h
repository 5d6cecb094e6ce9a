#pragma once

#include <string_view>

namespace glyphmender {

// Opens `path`, relative to the directory open on `at` (or AT_FDCWD), one
// component at a time with `flags` for the last: each lookup then follows
// the links of one component only, so a path through more links than one
// lookup follows (40 on Linux) still opens. A path that starts with "/"
// starts at the root. Returns the descriptor, or -1 with errno set.
int open_by_components(int at, std::string_view path, int flags);

}  // namespace glyphmender
