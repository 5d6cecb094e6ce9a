#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace glyphmender {

// A table of slots probed in place: a power-of-two number of slots, each
// entry in the first free slot at or after its hash (wrapping round), never
// more than `kFullEighths` eighths of them used (half, unless the table
// says otherwise), so that a probe is short and always ends at a free slot.
// The walk's tables are of this kind; each says what its slots hold. `Slot` is plain data, free
// when its bytes are all zero (so a new table costs a zero-filled block, not a constructor per
// slot), and has
//   bool used() const;            // false for a free slot
//   std::uint64_t hash() const;   // where its probe starts
template <class Slot, std::size_t kFullEighths = 4>
class ProbedTable {
  static_assert(std::is_trivially_copyable_v<Slot> && std::is_trivially_destructible_v<Slot>);
  static_assert(kFullEighths >= 1 && kFullEighths <= 7, "a probe must end at a free slot");

 public:
  // `first_size`: the slots made at the first entry (a power of two).
  explicit ProbedTable(std::size_t first_size) : first_size_(first_size) {}

  bool empty() const { return used_ == 0; }
  // Forgets every entry; the slots are made again at the next one, in the
  // block of these when it is large enough.
  void clear() {
    size_ = 0;
    used_ = 0;
  }
  // Sizes the table for `count` entries at once, so that adding them never
  // grows it, unless it has its slots already.
  void reserve(std::size_t count) {
    if (size_ != 0) return;
    std::size_t size = first_size_;
    while (!fits(count, size)) size *= 2;
    make_slots(size);
  }
  // Whether one more entry fits without growing the table (never before
  // its first slots are made).
  bool has_room() const { return fits(used_ + 1, size_); }

  // Asks the processor to bring in the slot where a probe from `hash`
  // starts, ahead of the probe: a large table's slots lie beyond the caches.
  void prefetch(std::uint64_t hash) const {
    if (size_ != 0) __builtin_prefetch(&slots_[hash & (size_ - 1)]);
  }

  // Whether a used slot on the probe from `hash` satisfies `match`.
  template <class Match>
  bool any_of(std::uint64_t hash, Match match) const {
    if (size_ == 0) return false;
    const std::size_t mask = size_ - 1;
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
    const std::size_t mask = size_ - 1;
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
    place(slots_.get(), size_, entry);
    ++used_;
  }

  // Adds entry(i) for each i below `count`, an empty table first sized for
  // them all; an entry that is a free slot is left out. met(i) is called for each entry whose probe
  // passed a used slot that satisfies same(slot, entry). One loop over local state: the cost of an
  // entry is its probe.
  template <class Entry, class Same, class Met>
  void add_each(std::size_t count, Entry entry, Same same, Met met) {
    reserve(count);
    while (!fits(used_ + count, size_)) grow();
    Slot* const slots = slots_.get();
    const std::size_t mask = size_ - 1;
    std::size_t used = used_;
    for (std::size_t i = 0; i < count; ++i) {
      const Slot mine = entry(i);
      if (!mine.used()) continue;
      std::size_t at = mine.hash() & mask;
      bool passed = false;
      for (; slots[at].used(); at = (at + 1) & mask) passed = passed || same(slots[at], mine);
      slots[at] = mine;
      ++used;
      if (passed) met(i);
    }
    used_ = used;
  }

 private:
  // Whether `count` entries fit in `size` slots.
  static bool fits(std::size_t count, std::size_t size) { return 8 * count <= kFullEighths * size; }

  // A block of slots: from malloc, or, for a large one, mapped (`mapped`
  // bytes).
  struct Free {
    std::size_t mapped = 0;
    void operator()(Slot* slots) const {
      if (mapped != 0) {
        munmap(slots, mapped);
      } else {
        std::free(slots);
      }
    }
  };
  using Slots = std::unique_ptr<Slot[], Free>;
  static constexpr std::size_t kMappedFrom = 4096;

  static Slots zeroed(std::size_t size) {
    // A zero-filled block holds `size` free slots: Slot is plain data. A
    // large block is mapped with its pages made at once, zero already:
    // left to fault in one by one (and twice, when a probe reads a page
    // before anything is written to it), a table doubled through its sizes
    // costs a fault per page of every size.
    const std::size_t bytes = size * sizeof(Slot);
    if (bytes >= kMappedFrom) {
      void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (block == MAP_FAILED) throw std::bad_alloc();
      return Slots(static_cast<Slot*>(block), Free{bytes});
    }
    auto* slots = static_cast<Slot*>(std::calloc(size, sizeof(Slot)));
    if (slots == nullptr) throw std::bad_alloc();
    return Slots(slots);
  }

  // `size` free slots, in the block already held when it is large enough:
  // a table cleared and filled again, directory after directory, costs
  // one block, zeroed again (a small one in the caches already).
  void make_slots(std::size_t size) {
    if (size > capacity_) {
      slots_ = zeroed(size);
      capacity_ = size;
    } else {
      std::memset(static_cast<void*>(slots_.get()), 0, size * sizeof(Slot));
    }
    size_ = size;
  }

  static void place(Slot* slots, std::size_t size, const Slot& entry) {
    const std::size_t mask = size - 1;
    std::size_t i = entry.hash() & mask;
    while (slots[i].used()) i = (i + 1) & mask;
    slots[i] = entry;
  }

  // Doubles the table. A mapped block grows where it lies, and a block
  // large enough already takes the doubled table as it is: the entries are
  // placed again within it, and no fresh block is made for them.
  void grow() {
    if (size_ == 0) {
      make_slots(first_size_);
      return;
    }
    const std::size_t size = 2 * size_;
    if (capacity_ < size && slots_.get_deleter().mapped == 0) {
      Slots bigger = zeroed(size);
      for (std::size_t i = 0; i < size_; ++i) {
        if (slots_[i].used()) place(bigger.get(), size, slots_[i]);
      }
      slots_ = std::move(bigger);
      capacity_ = size;
    } else {
      if (capacity_ < size) extend_mapping(size);
      std::memset(static_cast<void*>(slots_.get() + size_), 0, (size - size_) * sizeof(Slot));
      place_again_in_place(size);
    }
    size_ = size;
  }

  // The mapped block made `size` slots long, its pages made at once.
  void extend_mapping(std::size_t size) {
    const std::size_t bytes = size * sizeof(Slot);
    const std::size_t old_bytes = slots_.get_deleter().mapped;
    void* block = mremap(slots_.get(), old_bytes, bytes, MREMAP_MAYMOVE);
    if (block == MAP_FAILED) throw std::bad_alloc();
    static_cast<void>(slots_.release());
    slots_ = Slots(static_cast<Slot*>(block), Free{bytes});
    capacity_ = size;
    // A kernel without it leaves the pages to fault in.
    static_cast<void>(
        madvise(static_cast<char*>(block) + old_bytes, bytes - old_bytes, MADV_POPULATE_WRITE));
  }

  // Places the entries of the first size_ slots again for `size` (twice
  // size_) slots, within the same block, whose slots from size_ on are
  // free. Each entry is taken out and placed again, from the first slot to
  // the last, so that a probe passes only slots placed already or free: an
  // entry's new start is its old one or that plus size_, and the slots from
  // its old start to its old place were placed before it. Only the entries
  // before the first free slot may have wrapped round from the end, past
  // slots not placed yet: they are set aside first and placed last.
  void place_again_in_place(std::size_t size) {
    Slot* const slots = slots_.get();
    std::size_t first_free = 0;
    while (slots[first_free].used()) ++first_free;
    std::vector<Slot> aside(slots, slots + first_free);
    for (std::size_t i = 0; i < first_free; ++i) slots[i] = Slot{};
    for (std::size_t i = first_free; i < size_; ++i) {
      if (!slots[i].used()) continue;
      const Slot entry = slots[i];
      slots[i] = Slot{};
      place(slots, size, entry);
    }
    for (const Slot& entry : aside) place(slots, size, entry);
  }

  void make_room_for_one() {
    if (!has_room()) grow();
  }

  std::size_t first_size_;
  Slots slots_;
  std::size_t capacity_ = 0;  // slots in the block
  std::size_t size_ = 0;      // slots in use, a power of two; 0 before the first entry
  std::size_t used_ = 0;
};

}  // namespace glyphmender
