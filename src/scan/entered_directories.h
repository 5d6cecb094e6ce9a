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
// for each walk going on and each device it entered directories on, a
// table of inode numbers, four bytes a slot (eight for a number past 32
// bits), probed in place, so entering a directory allocates nothing but a
// table's occasional doubling. A walk
// that is over is forgotten, its tables with it.
class EnteredDirectories {
 public:
  // Whether that walk has entered the directory. Walks are numbered from 1.
  bool contains(std::size_t walk, dev_t device, ino_t inode) const {
    const auto known = std::find_if(walks_.rbegin(), walks_.rend(), [&](const Walked& w) {
      return w.walk == walk && w.device == device;
    });
    if (known == walks_.rend()) return false;
    const auto number = static_cast<std::uint64_t>(inode);
    if (number == 0) return known->zero_entered;
    if (number <= UINT32_MAX)
      return has(known->narrow, Slot<std::uint32_t>{static_cast<std::uint32_t>(number)});
    return has(known->wide, Slot<std::uint64_t>{number});
  }

  // Adds the directory; false when that walk had entered it already.
  bool insert(std::size_t walk, dev_t device, ino_t inode) {
    auto known = std::find_if(walks_.rbegin(), walks_.rend(), [&](const Walked& w) {
      return w.walk == walk && w.device == device;
    });
    Walked& walked = known != walks_.rend() ? *known : walks_.emplace_back(walk, device);
    const auto number = static_cast<std::uint64_t>(inode);
    if (number == 0) {
      // No free slot can hold it: the only number no used slot has.
      const bool fresh = !walked.zero_entered;
      walked.zero_entered = true;
      return fresh;
    }
    if (number <= UINT32_MAX)
      return add(walked.narrow, Slot<std::uint32_t>{static_cast<std::uint32_t>(number)});
    return add(walked.wide, Slot<std::uint64_t>{number});
  }

  // Forgets what the walk entered: it has ended, and its number is never
  // given again.
  void forget(std::size_t walk) {
    std::erase_if(walks_, [&](const Walked& w) { return w.walk == walk; });
  }

 private:
  template <class Number>
  struct Slot {
    Number inode = 0;  // 0: a free slot

    bool used() const { return inode != 0; }
    std::uint64_t hash() const { return mix(0, inode); }
    bool operator==(const Slot&) const = default;
  };
  // Three quarters full at most: a table of every directory entered is
  // the walk's largest, and each probe here is one per directory, not per
  // name (10,001 directories fit in 16,384 slots, not 32,768).
  template <class Number>
  using Table = ProbedTable<Slot<Number>, 6>;
  struct Walked {
    Walked(std::size_t w, dev_t d) : walk(w), device(d) {}
    std::size_t walk;
    dev_t device;
    bool zero_entered = false;  // inode number 0, which some FUSE daemons give
    // Numbers that fit in 32 bits (every one on ext4) take four bytes a
    // slot; larger ones eight, in a table of their own.
    Table<std::uint32_t> narrow{1024};
    Table<std::uint64_t> wide{512};
  };
  template <class Number>
  static bool has(const Table<Number>& table, Slot<Number> entry) {
    return table.any_of(entry.hash(), [&](const Slot<Number>& slot) { return slot == entry; });
  }
  template <class Number>
  static bool add(Table<Number>& table, Slot<Number> entry) {
    Slot<Number>& slot =
        table.find_or_free(entry.hash(), [&](const Slot<Number>& s) { return s == entry; });
    if (slot.used()) return false;
    table.fill(slot, entry);
    return true;
  }
  // Innermost walk last: the one most looked at.
  std::vector<Walked> walks_;
};

}  // namespace glyphmender
