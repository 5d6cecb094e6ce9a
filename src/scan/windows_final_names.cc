// The final names of a run with the Windows set: each entry's name as its
// rules give it, unless a Windows volume would refuse it beside the names
// decided before it, then the copy name Windows itself would give it. Most
// entries keep an ASCII name that meets no other: those cost one hash of
// their folded name and one probe of a table, with no call before the end.

#include "scan/windows_final_names.h"

#include <algorithm>
#include <cstring>

#include "rewrite/bytes16.h"
#include "rewrite/windows_case.h"
#include "scan/hash_mix.h"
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

// Sixteen name bytes with 'a' to 'z' folded to 'A' to 'Z'; other bytes,
// those past 0x7F of a name folded already included, stay as they are.
inline Words2 fold_ascii(Bytes16 bytes) {
  bytes -= reinterpret_cast<Bytes16>(static_cast<Bytes16>(bytes - 'a') < 26) & 0x20;
  return reinterpret_cast<Words2>(bytes);
}

inline bool all_ascii(Bytes16 bytes) {
  const Words2 words = reinterpret_cast<Words2>(bytes);
  return ((words[0] | words[1]) & 0x8080808080808080u) == 0;
}

// Sixteen bytes of a name, none past its end, folded and mixed into `h`.
inline std::uint64_t mix_chunk(std::uint64_t h, Bytes16 bytes) {
  const Words2 words = fold_ascii(bytes);
  return mix(mix(h, words[0]), words[1]);
}

// The last up to sixteen bytes of a name, zero past its end, mixed into `h`.
inline std::uint64_t mix_last_chunk(std::uint64_t h, Bytes16 bytes, std::size_t left) {
  const Words2 folded = fold_ascii(bytes);
  h = mix(h, folded[0]);
  if (left > 8) h = mix(h, folded[1]);
  return h | 1;
}

// The hash of a folded name: its length, then each eight bytes (the last
// zero-padded) with fold_ascii applied, which changes nothing in a folded
// name; an ASCII name is folded on the way, the same as both volumes fold
// it.
[[gnu::noinline]] std::uint64_t folded_hash(std::string_view folded) {
  std::uint64_t h = folded.size();
  for (std::size_t at = 0;; at += 16) {
    const std::size_t left = folded.size() - at;
    Bytes16 bytes{};
    std::memcpy(&bytes, folded.data() + at, std::min<std::size_t>(16, left));
    if (left <= 16) return mix_last_chunk(h, bytes, left);
    h = mix_chunk(h, bytes);
  }
}

// The last up to sixteen bytes of a listed name, from `at`, mixed into `h`
// as folded_hash does; 0 for bytes not ASCII. kKeep from 16 - n on keeps
// n bytes.
inline std::uint64_t mix_last_listed_chunk(std::uint64_t h, std::string_view name, std::size_t at) {
  static constexpr std::uint8_t kKeep[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::size_t left = name.size() - at;
  Bytes16 bytes;
  Bytes16 keep;
  std::memcpy(&bytes, name.data() + at, 16);
  std::memcpy(&keep, kKeep + 16 - left, 16);
  bytes &= keep;
  if (!all_ascii(bytes)) return 0;
  return mix_last_chunk(h, bytes, left);
}

// The same hash for a listed ASCII name longer than sixteen bytes, which
// the listing's padding lets us read sixteen bytes at a time past its end;
// 0 for a name not ASCII.
[[gnu::noinline]] std::uint64_t long_listed_ascii_folded_hash(std::string_view name) {
  std::uint64_t h = name.size();
  std::size_t at = 0;
  for (; name.size() - at > 16; at += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, name.data() + at, 16);
    if (!all_ascii(bytes)) return 0;
    h = mix_chunk(h, bytes);
  }
  return mix_last_listed_chunk(h, name, at);
}

// The same for any listed ASCII name; the common case, a name of sixteen
// bytes at most, without a loop or a call.
inline std::uint64_t listed_ascii_folded_hash(std::string_view name) {
  if (name.size() > 16) return long_listed_ascii_folded_hash(name);
  return mix_last_listed_chunk(name.size(), name, 0);
}

std::uint64_t key_of(std::uint64_t hash, std::uint64_t volumes) {
  return (hash & ~kBoth) | volumes;
}

}  // namespace

void WindowsFinalNames::directory_entered() {
  if (depth_ == stack_.size()) stack_.emplace_back();
  Directory& d = stack_[depth_++];
  d.finals.clear();  // sized by the first entry
  d.owned.clear();
  d.renamed_away.clear();
  d.listed_folds[0].clear();
  d.listed_folds[1].clear();
  d.listed_folds_made = false;
}

void WindowsFinalNames::directory_left() {
  if (depth_ > 0) --depth_;
}

WindowsFinalNames::Directory& WindowsFinalNames::current() {
  // An entry outside any listed directory (a base that is a plain name)
  // gets a directory of its own.
  if (depth_ == 0) directory_entered();
  return stack_[depth_ - 1];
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

WindowsFinalNames::Folded WindowsFinalNames::fold(std::string_view name) {
  Folded folded;
  folded.ntfs = fold_for_ntfs(name);
  folded.exfat = fold_for_exfat(name);
  folded.ntfs_hash = folded_hash(folded.ntfs);
  folded.exfat_hash = folded.exfat == folded.ntfs ? folded.ntfs_hash : folded_hash(folded.exfat);
  return folded;
}

std::string_view WindowsFinalNames::final_text(const Directory& d, const WalkedEntry& entry,
                                               std::uint32_t name) const {
  if (name & kListed) return entry.siblings()->name(name & ~kListed);
  return d.owned[name];
}

bool WindowsFinalNames::meets_a_final(const Directory& d, const WalkedEntry& entry,
                                      const Folded& folded) const {
  struct OnVolume {
    std::uint64_t hash;
    std::uint64_t volume;
    const std::string* text;
  };
  for (const OnVolume on : {OnVolume{folded.ntfs_hash, kNtfs, &folded.ntfs},
                            OnVolume{folded.exfat_hash, kExfat, &folded.exfat}}) {
    const Slot probe{key_of(on.hash, on.volume)};
    const bool met = d.finals.any_of(probe.hash(), [&](const Slot& slot) {
      if ((slot.key & ~kBoth) != (probe.key & ~kBoth) || (slot.key & on.volume) == 0) return false;
      const std::string_view other = final_text(d, entry, slot.name);
      return (on.volume == kNtfs ? fold_for_ntfs(other) : fold_for_exfat(other)) == *on.text;
    });
    if (met) return true;
  }
  return false;
}

bool WindowsFinalNames::free_for(Directory& d, const WalkedEntry& entry, std::string_view name,
                                 const Folded& folded) {
  const DirectoryListing* listing = entry.siblings();
  if (listing && !d.listed_folds_made) {
    for (std::size_t i = 0; i < listing->size(); ++i) {
      const std::string_view other = listing->name(i);
      ++d.listed_folds[0][fold_for_ntfs(other)];
      ++d.listed_folds[1][fold_for_exfat(other)];
    }
    d.listed_folds_made = true;
  }
  if (listing) {
    // No other entry here has the name, or one it is one name with: the
    // entry's own name does not count.
    const std::size_t own = entry.index();
    const std::size_t at = listing->find(name);
    if (at != DirectoryListing::npos && at != own) return false;
    const Folded mine = fold(entry.name());
    const auto others = [&](int volume, const std::string& text, const std::string& own_text) {
      const auto it = d.listed_folds[volume].find(text);
      return it == d.listed_folds[volume].end() ? 0u : it->second - (text == own_text ? 1u : 0u);
    };
    if (others(0, folded.ntfs, mine.ntfs) != 0 || others(1, folded.exfat, mine.exfat) != 0) {
      return false;
    }
  }
  return !meets_a_final(d, entry, folded);
}

void WindowsFinalNames::add_final(Directory& d, const WalkedEntry& entry,
                                  std::string_view final_name, const Folded& folded) {
  std::uint32_t name = 0;
  if (entry.siblings() && final_name == entry.name()) {
    name = kListed | static_cast<std::uint32_t>(entry.index());
  } else {
    name = static_cast<std::uint32_t>(d.owned.size());
    d.owned.emplace_back(final_name);
  }
  if (folded.ntfs_hash == folded.exfat_hash && folded.ntfs == folded.exfat) {
    d.finals.add({key_of(folded.ntfs_hash, kBoth), name});
  } else {
    d.finals.add({key_of(folded.ntfs_hash, kNtfs), name});
    d.finals.add({key_of(folded.exfat_hash, kExfat), name});
  }
}

void WindowsFinalNames::refuse(WalkedEntry& entry, std::string_view final_name,
                               std::string_view reason) {
  refusals_.push_back(
      {std::string(entry.path().substr(0, entry.name_start())), std::string(final_name), reason});
}

std::string_view WindowsFinalNames::final_name(WalkedEntry& entry, std::string_view desired) {
  // Most entries are listed and keep an ASCII name short enough for any
  // volume, which meets no final name before it.
  const std::string_view name = entry.name();
  if (desired.data() == name.data() && depth_ > 0 && entry.siblings() &&
      name.size() <= kWindowsNameUnits && !entry.is_link()) {
    Directory& d = stack_[depth_ - 1];
    const std::uint64_t hash = listed_ascii_folded_hash(name);
    if (hash != 0 && d.finals.has_room()) {
      const Slot mine{key_of(hash, kBoth), kListed | static_cast<std::uint32_t>(entry.index())};
      // A slot of the same hash is one to look at closely.
      Slot& slot = d.finals.find_or_free(mine.hash(), [&](const Slot& other) {
        return (other.key & ~kBoth) == (mine.key & ~kBoth);
      });
      if (!slot.used()) {
        d.finals.fill(slot, mine);
        return name;
      }
    }
  }
  return final_name_in_full(current(), entry, desired);
}

std::string_view WindowsFinalNames::final_name_in_full(Directory& d, WalkedEntry& entry,
                                                       std::string_view desired) {
  const DirectoryListing* listing = entry.siblings();
  // Room for a final name per listed entry at once (a name of one fold on
  // both volumes, as every ASCII name is, takes one slot): a directory of
  // such names never grows its table. A bigger table would only spread
  // a large directory's probes over more memory than the caches hold.
  d.finals.reserve(listing ? listing->size() + 2 : 0);
  if (listing && d.renamed_away.empty()) d.renamed_away.assign(listing->size(), false);
  const std::string_view name = entry.name();
  const NameLimits& limits = limits_of(entry);
  Folded folded = fold(desired);
  // Taken: another entry has the name and keeps it up to this rename (one
  // listed before this entry that was renamed away has freed it), or an
  // earlier final name is one name with it.
  bool taken = false;
  if (desired != name && listing) {
    const std::size_t at = listing->find(desired);
    taken = at != DirectoryListing::npos && !d.renamed_away[at];
  }
  taken = taken || meets_a_final(d, entry, folded);
  std::string_view final_name = desired;
  if (taken || !fits(desired, limits)) {
    // The copy name Windows gives, "a (2).jpg", fitted to the limits: the
    // first free one.
    for (unsigned copy = taken ? 2 : 1;; ++copy) {
      final_ = windows_copy_name(desired, copy, limits);
      folded = fold(final_);
      if (final_ == name || free_for(d, entry, final_, folded)) break;
    }
    final_name = final_;
  }
  add_final(d, entry, final_name, folded);
  if (final_name != name && listing) d.renamed_away[entry.index()] = true;
  if (entry.is_link()) refuse(entry, final_name, "a symbolic link, which exFAT cannot hold");
  return final_name;
}

void WindowsFinalNames::skipped(WalkedEntry& entry) {
  refuse(entry, entry.name(), "not valid UTF-8");
}

}  // namespace glyphmender
