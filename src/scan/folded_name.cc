/*
 * Folds a name for both volumes and hashes the results sixteen bytes at a time; the two hash
 * functions differ only in how they read the tail, and must agree.
 */
#include "scan/folded_name.h"

#include "base/big_endian.h"
#include "rewrite/windows_case.h"

namespace glyphmender {

void FoldedName::fold(std::string_view name) {
  ascii = fold_for_both(name, ntfs, exfat, &apart);
  ntfs_hash = folded_hash(ntfs);
  // Forms that are not apart are the same bytes, so one hash serves for both.
  exfat_hash = apart ? folded_hash(exfat) : ntfs_hash;
}

std::uint64_t folded_hash(std::string_view name, bool ascii_only) {
  std::uint64_t h = name.size();
  for (std::size_t at = 0; at == 0 || at < name.size(); at += 16) {
    const char* const p = name.data() + at;
    const std::size_t left = name.size() - at;
    Words2 words;
    if (left >= 16) {
      words = Words2{big_endian(p), big_endian(p + 8)};
    } else if (left >= 8) {
      words = Words2{big_endian(p), big_endian_of(load_fewer_than_8(p + 8, left - 8))};
    } else {
      words = Words2{big_endian_of(load_fewer_than_8(p, left)), 0};
    }
    if (ascii_only && !all_ascii(words)) return 0;
    h = mix_folded_chunk(h, words);
  }
  return h;
}

std::uint64_t folded_hash_zero_padded(const char* name, std::size_t length) {
  std::uint64_t h = length;
  for (std::size_t at = 0; at == 0 || at < length; at += 16) {
    // Reads whole sixteens: for a length of 17 it reads bytes 0 to 31, so the zeros must reach
    // that far.
    h = mix_folded_chunk(h, Words2{big_endian(name + at), big_endian(name + at + 8)});
  }
  return h;
}

}  // namespace glyphmender
