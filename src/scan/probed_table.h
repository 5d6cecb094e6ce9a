#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace glyphmender {

// A table of slots probed in place: a power-of-two number of slots, each
// entry in the first free slot at or after its hash (wrapping round), never
// more than half of them used, so that a probe is short and always ends at
// a free slot. The walk's tables are of this kind; each says what its slots
// hold. `Slot` is free when default-constructed and has
//   bool used() const;            // false for a free slot
//   std::uint64_t hash() const;   // where its probe starts
template <class Slot>
class ProbedTable {
 public:
  // `first_size`: the slots made at the first entry (a power of two).
  explicit ProbedTable(std::size_t first_size) : first_size_(first_size) {}

  bool empty() const { return used_ == 0; }
  // Forgets every entry; the slots are made again at the next one.
  void clear() {
    slots_.clear();
    used_ = 0;
  }
  // Sizes the table for `count` entries at once, so that adding them never
  // grows it, unless it has its slots already.
  void reserve(std::size_t count) {
    if (!slots_.empty()) return;
    std::size_t size = first_size_;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, Slot{});
  }
  // Whether one more entry fits without growing the table (never before
  // its first slots are made).
  bool has_room() const { return 2 * (used_ + 1) <= slots_.size(); }

  // Whether a used slot on the probe from `hash` satisfies `match`.
  template <class Match>
  bool any_of(std::uint64_t hash, Match match) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i].used(); i = (i + 1) & mask) {
      if (match(slots_[i])) return true;
    }
    return false;
  }

  // The first used slot on the probe from `hash` that satisfies `match`,
  // else the free slot where the probe ends, which fill() may then use;
  // made room for one more entry first.
  template <class Match>
  Slot& find_or_free(std::uint64_t hash, Match match) {
    make_room_for_one();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].used() && !match(slots_[i])) i = (i + 1) & mask;
    return slots_[i];
  }
  // Puts `entry` in the free slot find_or_free returned.
  void fill(Slot& free, const Slot& entry) {
    free = entry;
    ++used_;
  }

  // Adds `entry`, whatever the table holds already.
  void add(const Slot& entry) {
    make_room_for_one();
    place(slots_, entry);
    ++used_;
  }

 private:
  static void place(std::vector<Slot>& slots, const Slot& entry) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = entry.hash() & mask;
    while (slots[i].used()) i = (i + 1) & mask;
    slots[i] = entry;
  }

  void make_room_for_one() {
    if (has_room()) return;
    std::vector<Slot> bigger(slots_.empty() ? first_size_ : 2 * slots_.size());
    for (const Slot& slot : slots_) {
      if (slot.used()) place(bigger, slot);
    }
    slots_.swap(bigger);
  }

  std::size_t first_size_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace glyphmender
