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
// table's occasional doubling. A walk that is over is forgotten, its tables
// with it.
class EnteredDirectories {
 public:
  // Whether that walk has entered the directory. Walks are numbered from 1.
  // When it has not, the place the directory would take is held: enter()
  // adds it there with no second look, unless another look-up comes first.
  bool look_up(std::size_t walk, dev_t device, ino_t inode) {
    Walked& walked = walked_on(walk, device);
    const auto number = static_cast<std::uint64_t>(inode);
    // Only the place of the kind looked up is held, ahead of those enter()
    // asks after it: a number found holds none.
    bool found = false;
    if (number - 1 < UINT32_MAX) {
      found = look_up_in(walked.narrow, static_cast<std::uint32_t>(number), held_.narrow);
    } else {
      held_.narrow.table = nullptr;
      if (number == 0) {
        // No free slot can hold it: the only number no used slot has.
        held_.wide.table = nullptr;
        held_.zero = &walked.zero_entered;
        found = walked.zero_entered;
      } else {
        found = look_up_in(walked.wide, number, held_.wide);
      }
    }
    if (found) held_ = Held{};
    return found;
  }

  // Adds the directory the last look-up did not find.
  void enter() {
    if (held_.narrow.table != nullptr) {
      held_.narrow.table->fill(*held_.narrow.slot, held_.narrow.entry);
    } else if (held_.wide.table != nullptr) {
      held_.wide.table->fill(*held_.wide.slot, held_.wide.entry);
    } else if (held_.zero != nullptr) {
      *held_.zero = true;
    }
    held_ = Held{};
  }

  // Forgets what the walk entered: it has ended, and its number is never
  // given again.
  void forget(std::size_t walk) {
    held_ = Held{};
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
    // slot; larger ones eight, in a table of their own. The first 4,096
    // slots (16 KiB) spare a tree of thousands of directories two
    // doublings.
    Table<std::uint32_t> narrow{4096};
    Table<std::uint64_t> wide{512};
  };
  // A free slot found by a look-up, and what goes in it.
  template <class Number>
  struct HeldSlot {
    Table<Number>* table = nullptr;
    Slot<Number>* slot = nullptr;
    Slot<Number> entry;
  };
  struct Held {
    bool* zero = nullptr;
    HeldSlot<std::uint32_t> narrow;
    HeldSlot<std::uint64_t> wide;
  };

  // The innermost walk on one device is nearly always the one asked for.
  Walked& walked_on(std::size_t walk, dev_t device) {
    if (!walks_.empty() && walks_.back().walk == walk && walks_.back().device == device) {
      return walks_.back();
    }
    return walked_elsewhere(walk, device);
  }
  [[gnu::noinline]] Walked& walked_elsewhere(std::size_t walk, dev_t device) {
    const auto known = std::find_if(walks_.rbegin(), walks_.rend(), [&](const Walked& w) {
      return w.walk == walk && w.device == device;
    });
    return known != walks_.rend() ? *known : walks_.emplace_back(walk, device);
  }
  template <class Number>
  static bool look_up_in(Table<Number>& table, Number number, HeldSlot<Number>& held) {
    const Slot<Number> entry{number};
    Slot<Number>& slot =
        table.find_or_free(entry.hash(), [&](const Slot<Number>& s) { return s == entry; });
    if (slot.used()) return true;
    held = {&table, &slot, entry};
    return false;
  }

  // Innermost walk last: the one most looked at.
  std::vector<Walked> walks_;
  Held held_;
};

}  // namespace glyphmender
