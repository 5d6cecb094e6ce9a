// The listed names of a directory under the Windows set, hashed in one pass
// over the listing in the order of its keys: two names of one hash are
// found as the second goes in, and both are handed to the whole test.

#include "scan/listed_names.h"

#include <cstring>
#include <new>

#include "rewrite/windows_names.h"

namespace glyphmender {

namespace {

// From this many entries on, a listing's table is larger than the caches:
// each slot is asked for ahead of its probe.
constexpr std::size_t kPrefetchFrom = 4096;
constexpr std::size_t kPrefetchAhead = 16;
// The longest name a Linux file system lists.
constexpr std::size_t kLongestName = 255;

}  // namespace

void ListedNames::clear() {
  listing_ = nullptr;
  table_.clear();
  keys_.clear();
}

std::uint32_t ListedNames::key_of_folded(std::size_t i) {
  const PaddedName name = listing_->padded_name(i);
  // Folded and hashed on the stack, zeros after the folded form; a name
  // longer than a Linux file system lists by the room kept from name to
  // name.
  std::uint64_t hash = 0;
  bool apart = false;
  if (name.view().size() <= kLongestName) {
    char folded[folded_room(kLongestName) + 16];
    const std::size_t length = fold_for_ntfs_into(name, folded, apart);
    std::memset(folded + length, 0, 16);
    hash = folded_hash_zero_padded(folded, length);
  } else {
    folded_.fold(name.view());
    hash = folded_.ntfs_hash;
    apart = folded_.apart;
  }
  if (!apart) return key_of(hash, kKeyed);
  apart_hash_ = hash;
  return 0;
}

inline std::uint32_t ListedNames::key_of_entry(std::size_t i, std::uint64_t high, std::uint64_t low,
                                               std::size_t length) {
  // A name ASCII in its first sixteen bytes, all of it when it is no
  // longer, is hashed as it stands, its fold on the way.
  const Words2 head{high, low};
  if (!all_ascii(head)) return key_of_folded(i);
  const std::uint64_t ascii =
      length <= 16 ? mix_folded_chunk(length, head) : folded_hash(listing_->name(i), true);
  return ascii != 0 ? key_of(ascii, kKeyed) : key_of_folded(i);
}

inline void ListedNames::needs_the_whole_test(std::size_t i) {
  keys_[i] &= ~kQuick;
  listing_->walk_also(i);
}

void ListedNames::fill(DirectoryListing& listing) {
  const std::size_t n = listing.size();
  listing_ = &listing;
  if (n == 0) return;  // an empty directory: nothing to hold, no table to make
  if (!keys_.reserve(n)) throw std::bad_alloc();
  keys_.set_size(n);
  apart_.clear();
  // Every key first, in one pass over the entries; then the slots, in one
  // over the keys, a large table's each asked for ahead of its probe. A
  // link or a special file is refused on exFAT, which the report says; a
  // name of at most 255 bytes is of at most 255 UTF-16 units.
  std::uint32_t* const keys = keys_.data();
  listing.for_each_key([&](std::size_t i, std::uint64_t high, std::uint64_t low, std::size_t length,
                           bool link_or_special) {
    const std::uint32_t key = key_of_entry(i, high, low, length);
    const bool whole_test = link_or_special || length > kWindowsNameUnits;
    if (whole_test) listing.walk_also(i);
    // A name folded apart has its slots once every other name has its own.
    if (key == 0) apart_.push_back({static_cast<std::uint32_t>(i), apart_hash_});
    keys[i] = key == 0 || whole_test ? key : key | kQuick;
  });
  // Two names of one key may be one: the whole test says, for both.
  const auto same = [&](const NameSlot& slot, const NameSlot& mine) {
    if (!same_key(slot.key, mine.key)) return false;
    needs_the_whole_test(slot.name);
    return true;
  };
  const auto met = [&](std::size_t i) { needs_the_whole_test(i); };
  const auto slot = [keys](std::size_t i) {
    const std::uint32_t key = keys[i];
    return key == 0 ? NameSlot{} : NameSlot{key | kOnBoth, static_cast<std::uint32_t>(i)};
  };
  if (n < kPrefetchFrom) {
    table_.add_each(n, slot, same, met);
  } else {
    const auto ahead = [&](std::size_t i) {
      if (i + kPrefetchAhead < n) table_.prefetch(keys[i + kPrefetchAhead] >> 2);
      return slot(i);
    };
    table_.add_each(n, ahead, same, met);
  }
  add_names_folded_apart();
}

void ListedNames::add_names_folded_apart() {
  // A name folded apart may be one with any listed name of either of its
  // keys: each such name needs the whole test, and so does the name. One
  // that meets none keeps its name as any other does; its two slots stand
  // for it when a new name is weighed.
  for (const Apart& name : apart_) {
    const std::size_t i = name.index;
    fold_for_exfat(listing_->name(i), folded_.exfat);
    const std::uint64_t hashes[2] = {name.ntfs_hash, folded_hash(folded_.exfat)};
    bool met = false;
    for (const bool ntfs : {true, false}) {
      const std::uint64_t hash = hashes[ntfs ? 0 : 1];
      table_.any_of(probe_of(hash), [&](const NameSlot& slot) {
        if (slot_may_be(slot, hash, ntfs)) {
          needs_the_whole_test(slot.name);
          met = true;
        }
        return false;
      });
      table_.add({key_of(hash, ntfs ? kOnNtfs : kOnExfat), static_cast<std::uint32_t>(i)});
    }
    if (met) listing_->walk_also(i);
  }
}

std::size_t ListedNames::index_of(std::string_view name, const FoldedName& folded) const {
  // The name itself is one with itself on NTFS: among the listed names of
  // its NTFS hash, if it is listed.
  std::size_t at = DirectoryListing::npos;
  table_.any_of(probe_of(folded.ntfs_hash), [&](const NameSlot& slot) {
    if (!slot_may_be(slot, folded, true) || listing_->name(slot.name) != name) return false;
    at = slot.name;
    return true;
  });
  return at;
}

}  // namespace glyphmender
