#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/hash_mix.h"
#include "base/probed_table.h"

namespace glyphmender {

// The directories each walk of a "**" has entered, as (walk, device, inode):
// one flat table of 16-byte slots, probed in place, so entering a directory
// allocates nothing but the table's occasional doubling. A walk has
// entered directories on few devices: a slot holds the device's place in a
// short list of them.
class EnteredDirectories {
 public:
  // Whether that walk has entered the directory. Walks are numbered from 1.
  bool contains(std::size_t walk, dev_t device, ino_t inode) const {
    const auto known = std::find(devices_.begin(), devices_.end(), device);
    if (known == devices_.end()) return false;
    const Slot entry = slot_of(walk, static_cast<std::size_t>(known - devices_.begin()), inode);
    return table_.any_of(entry.hash(), [&](const Slot& slot) { return slot == entry; });
  }

  // Adds the directory; false when that walk had entered it already.
  bool insert(std::size_t walk, dev_t device, ino_t inode) {
    auto known = std::find(devices_.begin(), devices_.end(), device);
    if (known == devices_.end()) known = devices_.insert(devices_.end(), device);
    const Slot entry = slot_of(walk, static_cast<std::size_t>(known - devices_.begin()), inode);
    Slot& slot = table_.find_or_free(entry.hash(), [&](const Slot& s) { return s == entry; });
    if (slot.used()) return false;
    table_.fill(slot, entry);
    return true;
  }

 private:
  struct Slot {
    std::uint64_t inode = 0;
    // The walk in the high 40 bits (0: a free slot), the device's place in
    // devices_ in the low 24.
    std::uint64_t walk_and_device = 0;

    bool used() const { return walk_and_device != 0; }
    std::uint64_t hash() const { return mix(mix(0, inode), walk_and_device); }
    bool operator==(const Slot&) const = default;
  };
  static Slot slot_of(std::size_t walk, std::size_t device, ino_t inode) {
    return {static_cast<std::uint64_t>(inode),
            (static_cast<std::uint64_t>(walk) << 24) | static_cast<std::uint64_t>(device)};
  }

  std::vector<dev_t> devices_;
  // Three quarters full at most: a table of every directory entered is
  // the walk's largest, and each probe here is one per directory, not per
  // name (10,001 directories fit in 16,384 slots, not 32,768).
  ProbedTable<Slot, 6> table_{256};
};

}  // namespace glyphmender
