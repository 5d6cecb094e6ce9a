// The final names of a run with the Windows set: each entry's name as its
// rules give it, unless a Windows volume would refuse it beside the names
// decided before it, then the copy name Windows itself would give it. Most
// entries keep an ASCII name that meets no other: one pass over each
// listing, in the order of its keys, hashes such names and finds any two
// that are one, and each of them then costs a look at what that pass left.

#include "scan/windows_final_names.h"

#include <algorithm>
#include <cstring>

#include "base/big_endian.h"
#include "base/bytes16.h"
#include "base/hash_mix.h"
#include "rewrite/windows_case.h"
#include "system/system_calls.h"

namespace glyphmender {

namespace {

// FUSE reports 255 bytes for ntfs-3g and exfat-fuse, which take up to 255
// UTF-16 units; the kernel lets FUSE names be 1024 bytes long.
constexpr std::size_t kFuseNameBytes = 1024;
// The volumes a hash is on, in a slot's low two bits.
constexpr std::uint64_t kNtfs = 1;
constexpr std::uint64_t kExfat = 2;
constexpr std::uint64_t kBoth = kNtfs | kExfat;
// From this many entries on, a listing's table is larger than the caches,
// and its slots are asked for ahead of their probes.
constexpr std::size_t kPrefetchFrom = 4096;
constexpr std::size_t kPrefetchAhead = 16;

// Two words of name bytes with 'a' to 'z' folded to 'A' to 'Z'; other
// bytes, those past 0x7F of a name folded already included, stay as they
// are.
inline Words2 fold_ascii(Words2 words) {
  return reinterpret_cast<Words2>(upper_ascii(reinterpret_cast<Bytes16>(words)));
}

inline bool all_ascii(Words2 words) { return ((words[0] | words[1]) & 0x8080808080808080u) == 0; }

// Sixteen name bytes as two big-endian words (the listing's key for a name
// no longer), folded, mixed into `h`: each word by the walk's one mix,
// whose multiply makes the high bits, the ones a table keeps, depend on
// every bit of the word and of all mixed in before it.
inline std::uint64_t mix_chunk(std::uint64_t h, Words2 words) {
  const Words2 folded = fold_ascii(words);
  return mix(mix(h, folded[0]), folded[1]);
}

// The hash of a folded name: its length, then each sixteen bytes, zero
// past the end, with fold_ascii applied, which changes nothing in a folded
// name; an ASCII name is folded on the way, the same as both volumes fold
// it. With `ascii_only`, 0 for a name not ASCII.
std::uint64_t folded_hash(std::string_view name, bool ascii_only = false) {
  std::uint64_t h = name.size();
  for (std::size_t at = 0; at == 0 || at < name.size(); at += 16) {
    Words2 words;
    if (at + 16 <= name.size()) {
      words = Words2{big_endian(name.data() + at), big_endian(name.data() + at + 8)};
    } else {
      char bytes[16] = {};
      std::memcpy(bytes, name.data() + at, name.size() - at);
      words = Words2{big_endian(bytes), big_endian(bytes + 8)};
    }
    if (ascii_only && !all_ascii(words)) return 0;
    h = mix_chunk(h, words);
  }
  return h;
}

// The same for a listed name, from its key when it is no longer than
// sixteen bytes; 0 for a name not ASCII.
inline std::uint64_t listed_ascii_hash(const DirectoryListing& listing, std::size_t i,
                                       std::uint64_t high, std::uint64_t low, std::size_t length) {
  if (length > 16) return folded_hash(listing.name(i), true);
  const Words2 key{high, low};
  if (!all_ascii(key)) return 0;
  return mix_chunk(length, key);
}

// A slot keeps the high 32 bits of a hash, the low two of them replaced by
// the volumes; its probe starts at the 30 bits above those two.
std::uint32_t high_half(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
std::uint32_t key_of(std::uint64_t hash, std::uint64_t volumes) {
  return (high_half(hash) & ~static_cast<std::uint32_t>(kBoth)) |
         static_cast<std::uint32_t>(volumes);
}
std::uint64_t probe_of(std::uint64_t hash) { return high_half(hash) >> 2; }
// Whether a slot's key is of `hash`, on whichever volumes.
bool key_is_of(std::uint32_t key, std::uint64_t hash) { return (key ^ high_half(hash)) >> 2 == 0; }

// Whether two keys are of one hash, on whichever volumes.
bool same_key(std::uint32_t a, std::uint32_t b) { return (a ^ b) >> 2 == 0; }

}  // namespace

void WindowsFinalNames::directory_entered(DirectoryListing* listing) {
  if (depth_ == stack_.size()) stack_.emplace_back();
  Directory& d = stack_[depth_++];
  top_ = &d;
  // What the last directory at this depth left, if anything.
  if (d.listing != nullptr || !d.owned_ends.empty()) reset(d);
  if (listing != nullptr) list(d, *listing);
}

void WindowsFinalNames::reset(Directory& d) {
  d.listing = nullptr;
  d.listed.clear();
  d.quick.clear();
  d.renamed_away.clear();
  d.finals.clear();
  d.owned.clear();
  d.owned_ends.clear();
}

void WindowsFinalNames::directory_left() {
  if (depth_ > 0) --depth_;
  top_ = depth_ > 0 ? &stack_[depth_ - 1] : nullptr;
}

WindowsFinalNames::Directory& WindowsFinalNames::current() {
  // An entry outside any listed directory (a base that is a plain name)
  // gets a directory of its own.
  if (depth_ == 0) directory_entered();
  return stack_[depth_ - 1];
}

void WindowsFinalNames::list(Directory& d, DirectoryListing& listing) {
  const std::size_t n = listing.size();
  d.listing = &listing;
  if (n == 0) return;  // an empty directory: nothing to hold, no table to make
  d.renamed_away.assign(n, false);
  if (!d.quick.reserve(n)) throw std::bad_alloc();
  d.quick.set_size(n);
  std::uint32_t* const quick = d.quick.data();
  // The names both volumes fold apart, which get a slot per volume once
  // the others are in.
  std::vector<std::uint32_t>& apart = apart_;
  apart.clear();
  Folded& folded = folded_;
  // The key a listed name's hash gives: an ASCII name's from its sort key,
  // another's from its folded form; 0 for one the volumes fold apart.
  const auto key_of_listed = [&](std::size_t i, std::uint64_t high, std::uint64_t low,
                                 std::size_t length) -> std::uint32_t {
    if (const std::uint64_t hash = listed_ascii_hash(listing, i, high, low, length); hash != 0) {
      return key_of(hash, kKeyed);
    }
    fold(listing.name(i), folded);
    return folded.apart ? 0 : key_of(folded.ntfs_hash, kKeyed);
  };
  // A link or a special file is refused on exFAT, which the report says.
  const auto seen = [&](std::size_t i) { return listing.is_link_or_special(i); };
  const auto slot_of = [&](std::size_t i, std::uint32_t key, bool link, std::size_t length) {
    if (key == 0) {
      quick[i] = 0;
      apart.push_back(static_cast<std::uint32_t>(i));
      listing.walk_also(i);
      return Slot{};
    }
    // A name of at most 255 bytes is of at most 255 UTF-16 units.
    const bool may_keep = !link && length <= kWindowsNameUnits;
    quick[i] = key | (may_keep ? kQuick : 0);
    if (!may_keep) listing.walk_also(i);
    return Slot{key | static_cast<std::uint32_t>(kBoth), static_cast<std::uint32_t>(i)};
  };
  // Two names of one key may be one: the whole test says, for both.
  const auto needs_the_whole_test = [&](std::size_t i) {
    quick[i] &= ~kQuick;
    listing.walk_also(i);
  };
  const auto same = [&](const Slot& slot, const Slot& mine) {
    if (!same_key(slot.key, mine.key)) return false;
    needs_the_whole_test(slot.name);
    return true;
  };
  const auto met = needs_the_whole_test;
  if (n < kPrefetchFrom) {
    d.listed.add_each(
        n,
        [&](std::size_t i) {
          const std::size_t length = listing.name(i).size();
          return slot_of(i, key_of_listed(i, listing.key_high(i), listing.key_low(i), length),
                         seen(i), length);
        },
        same, met);
  } else {
    // A large table's slots lie beyond the caches: the keys are made first,
    // and each slot asked for ahead of its probe.
    listing.for_each_key([&](std::size_t i, std::uint64_t high, std::uint64_t low,
                             std::size_t length,
                             bool) { quick[i] = key_of_listed(i, high, low, length); });
    d.listed.add_each(
        n,
        [&](std::size_t i) {
          if (i + kPrefetchAhead < n) d.listed.prefetch(quick[i + kPrefetchAhead] >> 2);
          const std::size_t length = listing.name(i).size();
          return slot_of(i, quick[i], seen(i), length);
        },
        same, met);
  }
  // A name folded apart, walked in any case, is one with every listed
  // name of either of its keys: each such name needs the whole test too.
  for (const std::uint32_t i : apart) {
    fold(listing.name(i), folded);
    for (const std::uint64_t volume : {kNtfs, kExfat}) {
      const std::uint64_t hash = volume == kNtfs ? folded.ntfs_hash : folded.exfat_hash;
      const std::uint32_t key = key_of(hash, volume);
      d.listed.any_of(probe_of(hash), [&](const Slot& slot) {
        if (same_key(slot.key, key) && (slot.key & volume) != 0) needs_the_whole_test(slot.name);
        return false;
      });
      d.listed.add({key, i});
    }
  }
}

const NameLimits& WindowsFinalNames::limits_of(WalkedEntry& entry) {
  const dev_t device = entry.directory().device;
  for (const auto& [known, limits] : limits_) {
    if (known == device) return limits;
  }
  NameLimits limits;
  const std::string_view directory = entry.path().substr(0, entry.name_start());
  const std::string parent = directory.empty() ? std::string(".") : std::string(directory);
  FileSystemInfo fs;
  if (sys_.file_system_at(parent.c_str(), fs) == 0) {
    limits.bytes =
        fs.type == kFuseSuperMagic ? kFuseNameBytes : static_cast<std::size_t>(fs.name_limit);
  }
  limits_.emplace_back(device, limits);
  return limits_.back().second;
}

bool WindowsFinalNames::fold(std::string_view name, Folded& folded) {
  folded.ascii = fold_for_both(name, folded.ntfs, folded.exfat, &folded.apart);
  folded.ntfs_hash = folded_hash(folded.ntfs);
  folded.exfat_hash = folded.apart ? folded_hash(folded.exfat) : folded.ntfs_hash;
  return folded.ascii;
}

std::size_t WindowsFinalNames::listed_index_of(Directory& d, std::string_view name,
                                               const Folded& folded) {
  // The name itself is one with itself on NTFS: among the listed names of
  // its NTFS hash, if it is listed.
  std::size_t at = DirectoryListing::npos;
  d.listed.any_of(probe_of(folded.ntfs_hash), [&](const Slot& slot) {
    if (!key_is_of(slot.key, folded.ntfs_hash) || (slot.key & kNtfs) == 0) return false;
    if (d.listing->name(slot.name) != name) return false;
    at = slot.name;
    return true;
  });
  return at;
}

template <class Also>
std::size_t WindowsFinalNames::listed_meeting(Directory& d, std::size_t own, const Folded& folded,
                                              Also also) {
  const DirectoryListing& listing = *d.listing;
  std::size_t at = DirectoryListing::npos;
  for (const std::uint64_t volume : {kNtfs, kExfat}) {
    const std::uint64_t hash = volume == kNtfs ? folded.ntfs_hash : folded.exfat_hash;
    const std::string& text = volume == kNtfs ? folded.ntfs : folded.exfat;
    const bool met = d.listed.any_of(probe_of(hash), [&](const Slot& slot) {
      if (!key_is_of(slot.key, hash) || (slot.key & volume) == 0) return false;
      if (slot.name == own || !also(slot.name)) return false;
      const std::string_view other = listing.name(slot.name);
      if ((volume == kNtfs ? fold_for_ntfs(other) : fold_for_exfat(other)) != text) return false;
      at = slot.name;
      return true;
    });
    if (met) return at;
  }
  return at;
}

bool WindowsFinalNames::meets_a_new_name(const Directory& d, const Folded& folded) {
  for (const std::uint64_t volume : {kNtfs, kExfat}) {
    const std::uint64_t hash = volume == kNtfs ? folded.ntfs_hash : folded.exfat_hash;
    const std::string& text = volume == kNtfs ? folded.ntfs : folded.exfat;
    const bool met = d.finals.any_of(probe_of(hash), [&](const Slot& slot) {
      if (!key_is_of(slot.key, hash) || (slot.key & volume) == 0) return false;
      const std::string_view other = owned_name(d, slot.name);
      return (volume == kNtfs ? fold_for_ntfs(other) : fold_for_exfat(other)) == text;
    });
    if (met) return true;
  }
  return false;
}

bool WindowsFinalNames::meets_a_final(Directory& d, const WalkedEntry& entry,
                                      const Folded& folded) {
  if (meets_a_new_name(d, folded)) return true;
  if (listing_of(d, entry) == nullptr) return false;
  // An entry before this one keeps its name unless it was renamed.
  const std::size_t own = entry.index();
  return meets_a_listed(d, own, folded, [&](std::size_t other) {
    return !d.renamed_away[other] && d.listing->precedes(other, own);
  });
}

bool WindowsFinalNames::free_for(Directory& d, const WalkedEntry& entry, const Folded& folded) {
  // No other entry here has the name, or one it is one name with (the
  // name itself among them): the entry's own name does not count.
  if (listing_of(d, entry) != nullptr &&
      meets_a_listed(d, entry.index(), folded, [](std::size_t) { return true; })) {
    return false;
  }
  return !meets_a_new_name(d, folded);
}

void WindowsFinalNames::add_final(Directory& d, const WalkedEntry& entry,
                                  std::string_view final_name, const Folded& folded) {
  const bool listed = listing_of(d, entry) != nullptr;
  // A listed entry that keeps its name is a final name as it is listed.
  if (listed && final_name == entry.name()) return;
  const auto name = static_cast<std::uint32_t>(d.owned_ends.size());
  d.owned.append(final_name);
  d.owned_ends.push_back(static_cast<std::uint32_t>(d.owned.size()));
  if (!folded.apart) {
    d.finals.add({key_of(folded.ntfs_hash, kBoth), name});
  } else {
    d.finals.add({key_of(folded.ntfs_hash, kNtfs), name});
    d.finals.add({key_of(folded.exfat_hash, kExfat), name});
  }
  if (!listed) return;
  const std::size_t own = entry.index();
  d.renamed_away[own] = true;
  // An entry after this one that the walk would not take, its name one
  // with the new name: it is to yield, so the walk takes it.
  DirectoryListing& listing = *d.listing;
  for (;;) {
    const std::size_t met = listed_meeting(d, own, folded, [&](std::size_t other) {
      return !listing.walks(other) && listing.precedes(own, other);
    });
    if (met == DirectoryListing::npos) return;
    listing.walk_also(met);
  }
}

void WindowsFinalNames::refuse(WalkedEntry& entry, std::string_view final_name,
                               std::string_view reason) {
  refusals_.push_back(
      {std::string(entry.path().substr(0, entry.name_start())), std::string(final_name), reason});
}

std::string_view WindowsFinalNames::final_name_past_quick_test(WalkedEntry& entry,
                                                               std::string_view desired) {
  Directory& d = current();
  const DirectoryListing* listing = entry.siblings();
  // A name the quick test would pass but for the new names made before it:
  // free unless one of them has its hash.
  const std::string_view name = entry.name();
  if (desired.data() == name.data() && listing != nullptr && listing == d.listing) {
    const std::uint32_t key = d.quick[entry.index()];
    if ((key & kQuick) != 0 &&
        !d.finals.any_of(key >> 2, [&](const Slot& slot) { return same_key(slot.key, key); })) {
      return name;
    }
  }
  return final_name_in_full(d, entry, desired);
}

std::string_view WindowsFinalNames::final_name_in_full(Directory& d, WalkedEntry& entry,
                                                       std::string_view desired) {
  const DirectoryListing* listing = listing_of(d, entry);
  const std::string_view name = entry.name();
  const NameLimits& limits = limits_of(entry);
  Folded& folded = folded_;
  fold(desired, folded);
  // Taken: another entry has the name and keeps it up to this rename (one
  // listed before this entry that was renamed away has freed it), or an
  // earlier final name is one name with it.
  bool taken = false;
  if (desired != name && listing) {
    const std::size_t at = listed_index_of(d, desired, folded);
    taken = at != DirectoryListing::npos && !d.renamed_away[at];
  }
  taken = taken || meets_a_final(d, entry, folded);
  std::string_view final_name = desired;
  if (taken || !fits(desired, limits)) {
    // The copy name Windows gives, "a (2).jpg", fitted to the limits: the
    // first free one.
    // A copy name cut to fit may come out as the entry's own name: free
    // for it only when no final name decided before it is one with it.
    for (unsigned copy = taken ? 2 : 1;; ++copy) {
      final_ = windows_copy_name(desired, copy, limits);
      fold(final_, folded);
      if (final_ == name ? !meets_a_final(d, entry, folded) : free_for(d, entry, folded)) break;
    }
    final_name = final_;
  }
  add_final(d, entry, final_name, folded);
  if (entry.is_link()) refuse(entry, final_name, "a symbolic link, which exFAT cannot hold");
  switch (entry.special()) {
    case DirectoryListing::Special::None:
      break;
    case DirectoryListing::Special::Fifo:
      refuse(entry, final_name, "a FIFO, which exFAT cannot hold");
      break;
    case DirectoryListing::Special::Socket:
      refuse(entry, final_name, "a socket, which exFAT cannot hold");
      break;
    case DirectoryListing::Special::Device:
      refuse(entry, final_name, "a device file, which exFAT cannot hold");
      break;
  }
  return final_name;
}

void WindowsFinalNames::skipped(WalkedEntry& entry) {
  refuse(entry, entry.name(), "not valid UTF-8");
}

}  // namespace glyphmender
