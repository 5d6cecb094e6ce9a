#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "base/hash_mix.h"
#include "base/probed_table.h"

namespace glyphmender {

// The directories each walk of a "**" has entered, as (walk, device, inode):
// one flat table, probed in place, so entering a directory allocates nothing
// but the table's occasional doubling.
class EnteredDirectories {
 public:
  // Whether that walk has entered the directory. Walks are numbered from 1.
  bool contains(std::size_t walk, dev_t device, ino_t inode) const {
    const Slot entry{walk, device, inode};
    return table_.any_of(entry.hash(), [&](const Slot& slot) { return slot == entry; });
  }

  // Adds the directory; false when that walk had entered it already.
  bool insert(std::size_t walk, dev_t device, ino_t inode) {
    const Slot entry{walk, device, inode};
    Slot& slot = table_.find_or_free(entry.hash(), [&](const Slot& s) { return s == entry; });
    if (slot.used()) return false;
    table_.fill(slot, entry);
    return true;
  }

 private:
  struct Slot {
    std::size_t walk = 0;  // 0: free
    dev_t device = 0;
    ino_t inode = 0;

    bool used() const { return walk != 0; }
    std::uint64_t hash() const { return mix(mix(mix(0, inode), device), walk); }
    bool operator==(const Slot&) const = default;
  };

  ProbedTable<Slot> table_{1024};
};

}  // namespace glyphmender
