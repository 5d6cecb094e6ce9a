#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes16.h"
#include "rewrite/windows_case.h"

namespace glyphmender {

// A name as the two Windows volumes compare it, and the 32-bit keys the
// Windows tables hold for it. Two names are one on a volume when their
// folded forms there are the same; a table finds the candidates by a
// folded form's hash, and compares them in full.
struct FoldedName {
  bool ascii = false;  // then the two forms are the same
  bool apart = false;  // the two forms differ
  std::string ntfs;
  std::string exfat;
  std::uint64_t ntfs_hash = 0;
  std::uint64_t exfat_hash = 0;

  // Folds `name`, keeping the room of the last name folded.
  void fold(std::string_view name);
  const std::string& on(bool ntfs_volume) const { return ntfs_volume ? ntfs : exfat; }
  std::uint64_t hash_on(bool ntfs_volume) const { return ntfs_volume ? ntfs_hash : exfat_hash; }
};

// `name` folded as the volume (`ntfs_volume`) folds it.
inline std::string fold_on(std::string_view name, bool ntfs_volume) {
  return ntfs_volume ? fold_for_ntfs(name) : fold_for_exfat(name);
}

// The hash of a folded name: its length, then each sixteen bytes, zero
// past the end, each byte's 0x20 bit set (which makes 'A' to 'Z' of a
// folded name 'a' to 'z', and so an ASCII name hashes as its fold, the same
// as both volumes fold it), each mixed in (mix_folded_chunk). A few other
// bytes are taken for the ones 0x20 above them, as "[" for "{": such names
// share a hash, which only sends them to the whole compare. With
// `ascii_only`, 0 for a name not ASCII.
std::uint64_t folded_hash(std::string_view name, bool ascii_only = false);
// folded_hash of the `length` bytes at `name`, which are followed by zeros
// up to their next sixteen: sixteen bytes at a time, with no end to mind.
std::uint64_t folded_hash_zero_padded(const char* name, std::size_t length);

// Sixteen name bytes as two big-endian words, each byte's 0x20 bit set,
// mixed into `h`: the first word with `h`, and the second, each laid over a
// constant, multiplied in full, and the product's two halves laid over each
// other, so that its high bits depend on every bit of both. Each of the
// constants' bytes is past 0x7F: no word of ASCII bytes is one, so the
// product of a name's first sixteen ASCII bytes is never zero.
inline std::uint64_t mix_folded_chunk(std::uint64_t h, Words2 words) {
  __extension__ using Product = unsigned __int128;
  constexpr std::uint64_t kFirst = 0x9E3779B97F4A7C15u | 0x8080808080808080u;
  constexpr std::uint64_t kSecond = 0xC2B2AE3D27D4EB4Fu | 0x8080808080808080u;
  constexpr std::uint64_t kCase = 0x2020202020202020u;
  const Product product =
      static_cast<Product>((words[0] | kCase) ^ h ^ kFirst) * ((words[1] | kCase) ^ kSecond);
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}
inline bool all_ascii(Words2 words) { return ((words[0] | words[1]) & 0x8080808080808080u) == 0; }
// A slot of a Windows table: 32 bits of a folded name's hash, whose low
// two say on which volumes the name is of that hash (0 is a free slot),
// and which name it is, by an index the table's owner gives.
struct NameSlot {
  std::uint32_t key = 0;
  std::uint32_t name = 0;

  bool used() const { return key != 0; }
  std::uint64_t hash() const { return key >> 2; }
};

// The volumes of a key's low two bits.
constexpr std::uint32_t kOnNtfs = 1;
constexpr std::uint32_t kOnExfat = 2;
constexpr std::uint32_t kOnBoth = kOnNtfs | kOnExfat;

// A key keeps the high 32 bits of a hash, the low two of them replaced by
// `low` (the volumes, or bits of the owner's); its probe starts at the 30
// bits above those two.
inline std::uint32_t high_half(std::uint64_t hash) {
  return static_cast<std::uint32_t>(hash >> 32);
}
inline std::uint32_t key_of(std::uint64_t hash, std::uint32_t low) {
  return (high_half(hash) & ~kOnBoth) | low;
}
inline std::uint64_t probe_of(std::uint64_t hash) { return high_half(hash) >> 2; }
// Whether a key is of `hash`, whatever its low bits.
inline bool key_is_of(std::uint32_t key, std::uint64_t hash) {
  return (key ^ high_half(hash)) >> 2 == 0;
}
// Whether two keys are of one hash, whatever their low bits.
inline bool same_key(std::uint32_t a, std::uint32_t b) { return (a ^ b) >> 2 == 0; }

// Whether a slot holds a name of the folded form of `name`, or of one whose
// folded form has `hash`, on the volume (`ntfs_volume`) by its key; the
// name itself is still to compare.
inline bool slot_may_be(const NameSlot& slot, std::uint64_t hash, bool ntfs_volume) {
  return key_is_of(slot.key, hash) && (slot.key & (ntfs_volume ? kOnNtfs : kOnExfat)) != 0;
}
inline bool slot_may_be(const NameSlot& slot, const FoldedName& name, bool ntfs_volume) {
  return slot_may_be(slot, name.hash_on(ntfs_volume), ntfs_volume);
}

}  // namespace glyphmender
