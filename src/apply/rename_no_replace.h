#pragma once

namespace glyphmender {

// Renames `from` to `to` unless `to` already names an entry. Returns 0, or
// the error number: EEXIST when the target exists. Where the file system does
// not support an atomic no-replace rename, the target is checked with lstat
// first (a target made in between could still be replaced).
int rename_no_replace(const char* from, const char* to);

}  // namespace glyphmender
