#include "scan/folded_name.h"

#include <cstring>

#include "base/big_endian.h"
#include "rewrite/windows_case.h"

namespace glyphmender {

void FoldedName::fold(std::string_view name) {
  ascii = fold_for_both(name, ntfs, exfat, &apart);
  ntfs_hash = folded_hash(ntfs);
  exfat_hash = apart ? folded_hash(exfat) : ntfs_hash;
}

std::uint64_t folded_hash(std::string_view name, bool ascii_only) {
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
    h = mix_folded_chunk(h, words);
  }
  return finish(h);
}

}  // namespace glyphmender
