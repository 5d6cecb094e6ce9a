#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rewrite/run_settings.h"

namespace glyphmender {

// One rename: the path as the walk found it, and the path it is to get.
struct PlannedRename {
  std::string old_path;
  std::string new_path;
};

// In walk order, so a directory comes before the entries inside it.
using RenamePlan = std::vector<PlannedRename>;

// The directory part that a new name is joined to: the path without its last
// component, the "/" before it and "." components right before that.
// "pics/./a:b" -> "pics", "a:b" -> "", "/a" -> "/".
std::string_view parent_of(std::string_view path);

// Where an entry goes once renamed: its parent joined with the new name.
std::string renamed_path(std::string_view path, std::string_view new_name);

// Resolves the base directory, prints the banner, walks the tree and prints
// each planned rename; directories that cannot be listed are reported on the
// way. A malformed base pattern is a fatal stop.
RenamePlan plan_renames(const RunSettings& settings);

}  // namespace glyphmender
