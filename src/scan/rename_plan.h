#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/run_settings.h"

namespace glyphmender {

// One rename: the path as the walk found it, and the path it is to get.
// Both views are NUL-terminated and live as long as their plan.
struct PlannedRename {
  std::string_view old_path;
  std::string_view new_path;
};

// The renames in walk order, so a directory comes before the entries inside
// it. Paths are packed into large blocks: a big collection plans thousands
// of renames, and a string apiece would cost more than the paths themselves.
class RenamePlan {
 public:
  void add(std::string_view old_path, std::string_view new_path);

  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }
  PlannedRename operator[](std::size_t i) const {
    const Pair& p = pairs_[i];
    return {{p.text, p.old_length}, {p.text + p.old_length + 1, p.new_length}};
  }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
  struct Pair {
    const char* text;  // old path, NUL, new path, NUL
    std::uint32_t old_length;
    std::uint32_t new_length;
  };
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_used_ = kBlockSize;
  std::size_t block_capacity_ = kBlockSize;
  std::vector<Pair> pairs_;
};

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
