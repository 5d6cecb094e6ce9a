#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/plain_array.h"
#include "base/probed_table.h"
#include "scan/directory_listing.h"
#include "scan/folded_name.h"

namespace glyphmender {

// Every name of one directory's listing as the Windows volumes compare
// names, made in one pass over the listing: a table by folded hash, and for
// each entry whether it may keep its name untested. Filling it hands the
// walk every entry that only the whole test can decide (too long, a link or
// special file, or one of a hash another listed name has on either volume,
// a name the volumes fold apart having a hash on each); the rest keep their
// names unless a new name made in the directory is of their hash.
class ListedNames {
 public:
  // Empties the table, keeping its room.
  void clear();
  // Fills the table from `listing`, which must outlive its use.
  void fill(DirectoryListing& listing);

  DirectoryListing* listing() const { return listing_; }
  // Whether entry `i` keeps its name unless a new name has `key(i)`'s
  // hash.
  bool may_keep(std::size_t i) const { return (keys_[i] & kQuick) != 0; }
  std::uint32_t key(std::size_t i) const { return keys_[i]; }

  // The index of the entry named `name` (folded as `folded`), or npos.
  std::size_t index_of(std::string_view name, const FoldedName& folded) const;
  // A listed name other than entry `own` satisfying `also` that is one
  // name with `folded` on either volume: its index, or npos.
  template <class Also>
  std::size_t meeting(std::size_t own, const FoldedName& folded, Also also) const;

 private:
  // An entry's key (as a slot keeps its hash) with kKeyed set, and kQuick
  // when it may keep its name; 0 for a name the volumes fold apart, which
  // has a slot per volume.
  static constexpr std::uint32_t kQuick = 1;
  static constexpr std::uint32_t kKeyed = 2;

  // The key of entry `i`'s name, from its listing key when that is the
  // whole name and ASCII, else from the name (key_of_folded); 0 for a name
  // folded apart, its hash on NTFS then left in apart_hash_.
  std::uint32_t key_of_entry(std::size_t i, std::uint64_t high, std::uint64_t low,
                             std::size_t length);
  std::uint32_t key_of_folded(std::size_t i);
  void needs_the_whole_test(std::size_t i);
  // Slots for the names folded apart, each a candidate for every listed
  // name of its hashes.
  void add_names_folded_apart();

  DirectoryListing* listing_ = nullptr;
  // Every listed name, by the hash of its folded form: one slot for a name
  // both volumes fold alike (every ASCII name, and most others), two for
  // one they fold apart.
  ProbedTable<NameSlot> table_{8};
  PlainArray<std::uint32_t> keys_;  // by listing index
  // The names folded apart, each with its hash on NTFS.
  struct Apart {
    std::uint32_t index;
    std::uint64_t ntfs_hash;
  };
  std::vector<Apart> apart_;
  std::uint64_t apart_hash_ = 0;
  FoldedName folded_;  // room for a name being folded
};

template <class Also>
std::size_t ListedNames::meeting(std::size_t own, const FoldedName& folded, Also also) const {
  std::size_t at = DirectoryListing::npos;
  for (const bool ntfs : {true, false}) {
    const bool met = table_.any_of(probe_of(folded.hash_on(ntfs)), [&](const NameSlot& slot) {
      if (!slot_may_be(slot, folded, ntfs) || slot.name == own || !also(slot.name)) return false;
      if (fold_on(listing_->name(slot.name), ntfs) != folded.on(ntfs)) return false;
      at = slot.name;
      return true;
    });
    if (met) return at;
  }
  return at;
}

}  // namespace glyphmender
