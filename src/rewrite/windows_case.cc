// Case as Windows volumes ignore it, and names in UTF-16 units: what two
// names in one directory there must not share, and what a name there may
// not exceed. The up-case tables are the volumes' own (volume_case_table.inc,
// generated from the images their formatters write).

#include "rewrite/windows_case.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "rewrite/bytes16.h"
#include "rewrite/utf8.h"

namespace glyphmender {

namespace {

struct CaseFold {
  std::uint16_t from;
  std::uint16_t to;
};

#include "rewrite/volume_case_table.inc"

template <std::size_t N>
constexpr bool ascending(const CaseFold (&table)[N]) {
  for (std::size_t i = 1; i < N; ++i) {
    if (table[i - 1].from >= table[i].from) return false;
  }
  return true;
}
static_assert(ascending(kNtfsUpcase) && ascending(kExfatUpcase));

// No character is folded into ASCII or out of it: a folded name is ASCII
// exactly when the name is, which the final names count on.
template <std::size_t N>
constexpr bool keeps_ascii_apart(const CaseFold (&table)[N]) {
  for (const CaseFold& f : table) {
    if ((f.from < 0x80) != (f.to < 0x80)) return false;
  }
  return true;
}
static_assert(keeps_ascii_apart(kNtfsUpcase) && keeps_ascii_apart(kExfatUpcase));

// Where each block of 256 code points starts in a table: the rows of block
// b are [starts[b], starts[b + 1]), so a character is looked for among a
// few rows, most often none.
template <std::size_t N>
constexpr std::array<std::uint16_t, 257> block_starts(const CaseFold (&table)[N]) {
  static_assert(N < 0x10000);
  std::array<std::uint16_t, 257> starts{};
  std::size_t row = 0;
  for (std::size_t block = 0; block <= 256; ++block) {
    while (row < N && table[row].from >> 8 < block) ++row;
    starts[block] = static_cast<std::uint16_t>(row);
  }
  return starts;
}
constexpr auto kNtfsBlocks = block_starts(kNtfsUpcase);
constexpr auto kExfatBlocks = block_starts(kExfatUpcase);

template <std::size_t N>
char32_t upper_of(const CaseFold (&table)[N], const std::array<std::uint16_t, 257>& blocks,
                  char32_t cp) {
  if (cp >= 0x10000) return cp;
  const CaseFold* const first = table + blocks[cp >> 8];
  const CaseFold* const last = table + blocks[(cp >> 8) + 1];
  const CaseFold* it =
      std::lower_bound(first, last, cp, [](const CaseFold& f, char32_t c) { return f.from < c; });
  return it != last && it->from == cp ? it->to : cp;
}

// A run of ASCII bytes from `at`, up to sixteen and up to the first byte
// that is not ASCII, folded: both tables fold ASCII as "a"-"z" to "A"-"Z"
// and nothing else (the generator checks it). Returns the run's length.
std::size_t fold_ascii_run(std::string_view name, std::size_t at, char (&folded)[16]) {
  const std::size_t left = name.size() - at;
  const std::size_t count = std::min<std::size_t>(16, left);
  Bytes16 bytes = left >= 16 ? load16(name.data() + at) : load_first(name.data() + at, count);
  bytes = upper_ascii(bytes);
  std::memcpy(folded, &bytes, 16);
  return std::min(count, first_set(bytes >= 0x80));
}

// Folds the name for each table whose `out` is not null, in one pass;
// true when the name is ASCII.
bool fold(std::string_view name, std::string* ntfs, std::string* exfat) {
  if (ntfs != nullptr) ntfs->clear();
  if (exfat != nullptr) exfat->clear();
  std::string* const both[] = {ntfs, exfat};
  bool ascii = true;
  char folded[16];
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t run = fold_ascii_run(name, i, folded);
    for (std::string* out : both) {
      if (out != nullptr) out->append(folded, run);
    }
    i += run;
    if (i == name.size()) break;
    if (run == 16) continue;
    ascii = false;
    const Utf8Step step = decode_utf8(name, i);
    if (step.valid) {
      if (ntfs != nullptr) append_utf8(*ntfs, upper_of(kNtfsUpcase, kNtfsBlocks, step.code_point));
      if (exfat != nullptr) {
        append_utf8(*exfat, upper_of(kExfatUpcase, kExfatBlocks, step.code_point));
      }
    } else {
      for (std::string* out : both) {
        if (out != nullptr) *out += name[i];
      }
    }
    i += step.length;
  }
  return ascii;
}

}  // namespace

bool fold_for_ntfs(std::string_view name, std::string& out) { return fold(name, &out, nullptr); }
bool fold_for_exfat(std::string_view name, std::string& out) { return fold(name, nullptr, &out); }
bool fold_for_both(std::string_view name, std::string& ntfs, std::string& exfat) {
  return fold(name, &ntfs, &exfat);
}

std::string fold_for_ntfs(std::string_view name) {
  std::string out;
  fold_for_ntfs(name, out);
  return out;
}
std::string fold_for_exfat(std::string_view name) {
  std::string out;
  fold_for_exfat(name, out);
  return out;
}

std::size_t utf16_length(std::string_view name) {
  std::size_t units = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // One unit per character, two for the four-byte ones: count lead bytes.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace glyphmender
