#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "plan/directory_id.h"

namespace glyphmender {

// One rename: the path as the walk found it, and the path it is to get.
// Both live in `directory`, the directory the scan listed; `old_name` and
// `new_name` are their last components. Every view is NUL-terminated but
// `directory_path`, and all live as long as their plan.
struct PlannedRename {
  std::string_view old_path;
  std::string_view new_path;
  std::string_view directory_path;  // new_path up to its name: "" or ends in "/"
  std::string_view old_name;
  std::string_view new_name;
  DirectoryId directory;
};

// The renames in walk order, so a directory comes before the entries inside
// it. Paths are packed into large blocks: a big collection plans thousands
// of renames, and a string apiece would cost more than the paths themselves.
class RenamePlan {
 public:
  // `old_name_start` and `new_name_start` say where each path's last
  // component begins.
  void add(std::string_view old_path, std::size_t old_name_start, std::string_view new_path,
           std::size_t new_name_start, DirectoryId directory);

  // Whether the renames run each directory's own pair after every pair
  // inside it (siblings keeping walk order), rather than in walk order.
  void set_contents_first(bool contents_first) { contents_first_ = contents_first; }
  bool contents_first() const { return contents_first_; }
  // The order the renames run in: indices of the pairs.
  std::vector<std::uint32_t> rename_order() const;

  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }
  PlannedRename operator[](std::size_t i) const {
    const Pair& p = pairs_[i];
    const std::string_view old_path(p.text, p.old_length);
    const std::string_view new_path(p.text + p.old_length + 1, p.new_length);
    return {old_path,
            new_path,
            new_path.substr(0, p.new_name_start),
            old_path.substr(p.old_name_start),
            new_path.substr(p.new_name_start),
            p.directory};
  }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
  struct Pair {
    const char* text;  // old path, NUL, new path, NUL
    std::uint32_t old_length;
    std::uint32_t new_length;
    std::uint32_t old_name_start;
    std::uint32_t new_name_start;
    DirectoryId directory;
  };
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_used_ = kBlockSize;
  std::size_t block_capacity_ = kBlockSize;
  std::vector<Pair> pairs_;
  bool contents_first_ = false;
};

}  // namespace glyphmender
