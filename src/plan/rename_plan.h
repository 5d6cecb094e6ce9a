#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/plain_array.h"
#include "plan/directory_id.h"
#include "plan/text_blocks.h"

namespace glyphmender {

// One rename: an entry of the directory the scan listed, known by its
// identity `directory_id`, from `old_name` to `new_name`. That directory's
// path is written two ways, as the listing shows each side of the pair:
// `old_directory_path` as the walk reached it, and `new_directory_path`
// the same without "." components at its end (both "" or ending in "/").
// The names are NUL-terminated; all views live as long as their plan.
struct PlannedRename {
  std::string_view old_directory_path;
  std::string_view new_directory_path;
  std::string_view old_name;
  std::string_view new_name;
  DirectoryId directory_id;

  // The whole paths, as the listing shows them.
  std::string old_path() const { return std::string(old_directory_path).append(old_name); }
  std::string new_path() const { return std::string(new_directory_path).append(new_name); }
};

// The renames in walk order, so a directory comes before the entries inside
// it. A pair keeps its two names and the index of its directory, whose path
// is kept once for all the pairs planned in it; names and paths are packed
// into large blocks, since a big collection plans hundreds of thousands of
// renames and a string apiece would cost more than the names themselves.
class RenamePlan {
 public:
  // `listed_path` is the directory's path as the walk reached it ("" or
  // ending in "/"). Names are single components of at most 65,535 bytes, as
  // every name a directory listing or a record line can hold.
  void add(std::string_view listed_path, DirectoryId directory, std::string_view old_name,
           std::string_view new_name);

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
    const Directory& d = directories_[p.directory];
    return {std::string_view(d.path, d.length), std::string_view(d.path, d.renamed_length),
            std::string_view(p.names, p.old_length),
            std::string_view(p.names + p.old_length + 1, p.new_length), d.id};
  }

 private:
  struct Pair {
    const char* names;  // old name, NUL, new name, NUL
    std::uint32_t directory;
    std::uint16_t old_length;
    std::uint16_t new_length;
  };
  struct Directory {
    const char* path;
    std::uint32_t length;
    std::uint32_t renamed_length;  // the prefix of the path the new paths use
    DirectoryId id;
  };
  TextBlocks text_;
  PlainArray<Pair> pairs_;
  PlainArray<Directory> directories_;
  bool contents_first_ = false;
};

}  // namespace glyphmender
