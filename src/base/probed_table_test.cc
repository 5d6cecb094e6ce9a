#include "base/probed_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

namespace glyphmender {
namespace {

// An entry is its value (0 is a free slot) and the hash it is given.
struct Entry {
  std::uint64_t value = 0;
  std::uint64_t given_hash = 0;
  bool used() const { return value != 0; }
  std::uint64_t hash() const { return given_hash; }
};

template <class Table>
bool has(const Table& table, std::uint64_t value, std::uint64_t hash) {
  return table.any_of(hash, [&](const Entry& e) { return e.value == value; });
}

// Entries whose hashes collide, and hashes that start their probe in the
// last slot and wrap round to the first, are each found, before and after
// the table grows; an entry whose hash is never on the probe is not. At
// the default fill and at the fullest a table may be.
template <class Table>
void finds_every_entry() {
  Table table(4);
  EXPECT_FALSE(table.has_room());
  EXPECT_FALSE(has(table, 1, 0));
  for (std::uint64_t v = 1; v <= 40; ++v) {
    // Half of them on one hash, the rest just before each power of two.
    table.add({v, v % 2 == 0 ? 7 : (std::uint64_t{4} << (v % 5)) - 1});
    for (std::uint64_t seen = 1; seen <= v; ++seen) {
      ASSERT_TRUE(has(table, seen, seen % 2 == 0 ? 7 : (std::uint64_t{4} << (seen % 5)) - 1))
          << seen << " after " << v;
    }
  }
  EXPECT_FALSE(has(table, 41, 7));
  EXPECT_FALSE(table.empty());
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(has(table, 2, 7));
}

TEST(ProbedTable, FindsEveryEntryAcrossCollisionsTheWrapAndGrowth) {
  finds_every_entry<ProbedTable<Entry>>();
  finds_every_entry<ProbedTable<Entry, 7>>();
}

// A table past the size whose block is mapped grows where it lies: every
// entry is found after each doubling, those that wrapped round from the
// last slots and long runs of one hash among them, and a cleared table
// filled again grows within its block.
TEST(ProbedTable, AMappedBlockGrowsInPlaceAndKeepsEveryEntry) {
  const auto hash_of = [](std::uint64_t v) -> std::uint64_t {
    if (v % 7 == 0) return 42;                         // a long run of one start
    if (v % 3 == 0) return ~std::uint64_t{0} - v % 5;  // the last slots of any size
    return v * 0x9E3779B97F4A7C15u;
  };
  ProbedTable<Entry, 7> table(4);
  for (int round = 0; round < 2; ++round) {
    for (std::uint64_t v = 1; v <= 30000; ++v) {
      table.add({v, hash_of(v)});
      if ((v & (v - 1)) != 0 && v != 30000) continue;
      for (std::uint64_t seen = 1; seen <= v; ++seen) {
        ASSERT_TRUE(has(table, seen, hash_of(seen))) << seen << " of " << v << ", round " << round;
      }
      ASSERT_FALSE(has(table, v + 1, hash_of(v + 1)));
    }
    table.clear();
  }
}

// How full a table grows before it doubles: half by default, or the
// eighths it is given, and never so full that a probe finds no free slot.
TEST(ProbedTable, GrowsAtTheFillItIsGiven) {
  const auto slots_for = [](auto table, int entries) {
    int grown = 0;
    for (int i = 1; i <= entries; ++i) {
      grown += !table.has_room();
      table.add({static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(i)});
    }
    return grown;
  };
  // From 4 slots: half full doubles at the 1st, 3rd, 5th and 9th entry;
  // three quarters at the 1st, 4th, 7th and 13th; seven eighths leaves one
  // slot of four free.
  EXPECT_EQ(slots_for(ProbedTable<Entry>(4), 9), 4);
  EXPECT_EQ(slots_for(ProbedTable<Entry>(4), 8), 3);
  EXPECT_EQ(slots_for(ProbedTable<Entry, 6>(4), 13), 4);
  EXPECT_EQ(slots_for(ProbedTable<Entry, 6>(4), 12), 3);
  EXPECT_EQ(slots_for(ProbedTable<Entry, 7>(4), 4), 2);
}

// find_or_free gives the matching entry, else a free slot that fill() uses;
// reserve makes the slots once and keeps what a table holds after that.
TEST(ProbedTable, FindOrFreeFillsOnlyAFreeSlotAndReserveKeepsTheEntries) {
  ProbedTable<Entry> table(64);
  table.reserve(100);
  EXPECT_TRUE(table.has_room());
  const auto same = [](std::uint64_t value) {
    return [value](const Entry& e) { return e.value == value; };
  };
  for (std::uint64_t v = 1; v <= 100; ++v) {
    Entry& slot = table.find_or_free(v * 3, same(v));
    ASSERT_FALSE(slot.used());
    table.fill(slot, {v, v * 3});
    table.reserve(100);
  }
  const Entry& again = table.find_or_free(30, same(10));
  EXPECT_EQ(again.value, 10u);
  for (std::uint64_t v = 1; v <= 100; ++v) EXPECT_TRUE(has(table, v, v * 3)) << v;
}

// add_each leaves out free entries, tells of each entry whose probe passed
// a slot it calls the same, and, like every entry after a clear, lands in
// slots freed of what the table held before.
TEST(ProbedTable, AddEachTellsOfTheSameAndAClearFreesEverySlot) {
  ProbedTable<Entry> table(4);
  for (std::uint64_t v = 1; v <= 30; ++v) table.add({v, v});
  table.clear();
  const std::uint64_t hashes[] = {5, 0, 9, 5, 13, 9};  // 0: a free entry
  std::vector<std::size_t> met;
  table.add_each(
      std::size(hashes),
      [&](std::size_t i) {
        return hashes[i] == 0 ? Entry{} : Entry{i + 100, hashes[i]};
      },
      [](const Entry& slot, const Entry& mine) { return slot.given_hash == mine.given_hash; },
      [&](std::size_t i) { met.push_back(i); });
  EXPECT_EQ(met, (std::vector<std::size_t>{3, 5}));
  for (std::size_t i = 0; i < std::size(hashes); ++i) {
    EXPECT_EQ(has(table, i + 100, hashes[i]), hashes[i] != 0) << i;
  }
  for (std::uint64_t v = 1; v <= 30; ++v) EXPECT_FALSE(has(table, v, v)) << v;
}

}  // namespace
}  // namespace glyphmender
