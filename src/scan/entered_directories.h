#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/hash_mix.h"

namespace glyphmender {

// The directories each walk of a "**" has entered, as (walk, device, inode):
// one flat table, probed in place, so entering a directory allocates nothing
// but the table's occasional doubling.
class EnteredDirectories {
 public:
  // Whether that walk has entered the directory. Walks are numbered from 1.
  bool contains(std::size_t walk, dev_t device, ino_t inode) const {
    if (slots_.empty()) return false;
    const Slot entry{walk, device, inode};
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(entry) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.walk == 0) return false;
      if (slot.walk == walk && slot.device == device && slot.inode == inode) return true;
    }
  }

  // Adds the directory; false when that walk had entered it already.
  bool insert(std::size_t walk, dev_t device, ino_t inode) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    if (place(slots_, {walk, device, inode})) {
      ++used_;
      return true;
    }
    return false;
  }

 private:
  struct Slot {
    std::size_t walk = 0;  // 0: free
    dev_t device = 0;
    ino_t inode = 0;
  };

  static std::size_t hash(const Slot& s) {
    return static_cast<std::size_t>(mix(mix(mix(0, s.inode), s.device), s.walk));
  }

  // Puts the entry in its slot; false when it is there already.
  static bool place(std::vector<Slot>& slots, const Slot& entry) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash(entry) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.walk == 0) {
        slot = entry;
        return true;
      }
      if (slot.walk == entry.walk && slot.device == entry.device && slot.inode == entry.inode) {
        return false;
      }
    }
  }

  void grow() {
    std::vector<Slot> bigger(slots_.empty() ? 1024 : 2 * slots_.size());
    for (const Slot& slot : slots_) {
      if (slot.walk != 0) place(bigger, slot);
    }
    slots_.swap(bigger);
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace glyphmender
