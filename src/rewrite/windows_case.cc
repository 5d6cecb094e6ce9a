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

#include "base/bytes16.h"
#include "base/padded_name.h"
#include "base/utf8.h"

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

// A volume's table as the fold reads it: for each block of 256 code points
// below U+10000, the row of its folds, or none when the table folds
// nothing in it (most blocks: every one of CJK, kana, Hangul); each row
// gives what each code point of the block becomes, 0 for itself.
constexpr std::uint8_t kNoFolds = 0xFF;
template <std::size_t Blocks>
struct FoldTable {
  std::array<std::uint8_t, 256> row_of{};
  std::array<std::array<std::uint16_t, 256>, Blocks> rows{};
};
template <std::size_t N>
constexpr std::size_t blocks_folded(const CaseFold (&table)[N]) {
  std::array<bool, 256> folded{};
  std::size_t count = 0;
  for (const CaseFold& f : table) {
    if (!folded[f.from >> 8]) ++count;
    folded[f.from >> 8] = true;
  }
  return count;
}
template <std::size_t Blocks, std::size_t N>
constexpr FoldTable<Blocks> fold_table(const CaseFold (&table)[N]) {
  static_assert(Blocks < kNoFolds);
  FoldTable<Blocks> out;
  out.row_of.fill(kNoFolds);
  std::size_t used = 0;
  for (const CaseFold& f : table) {
    std::uint8_t& row = out.row_of[f.from >> 8];
    if (row == kNoFolds) row = static_cast<std::uint8_t>(used++);
    out.rows[row][f.from & 0xFF] = f.to;
  }
  return out;
}
constexpr auto kNtfsFolds = fold_table<blocks_folded(kNtfsUpcase)>(kNtfsUpcase);
constexpr auto kExfatFolds = fold_table<blocks_folded(kExfatUpcase)>(kExfatUpcase);

template <std::size_t Blocks>
constexpr char32_t upper_of(const FoldTable<Blocks>& table, char32_t cp) {
  if (cp >= 0x10000) return cp;
  const std::uint8_t row = table.row_of[cp >> 8];
  if (row == kNoFolds) return cp;
  const std::uint16_t to = table.rows[row][cp & 0xFF];
  return to == 0 ? cp : to;
}

// The code points the two tables fold apart, a bit each: a name that holds
// one is folded by each table on its own.
// Only a code point one of them folds can be one: those of their rows.
constexpr auto kFoldedApart = [] {
  std::array<std::uint64_t, 0x10000 / 64> apart{};
  const auto look_at = [&](char32_t cp) {
    if (upper_of(kNtfsFolds, cp) != upper_of(kExfatFolds, cp)) {
      apart[cp / 64] |= std::uint64_t{1} << (cp % 64);
    }
  };
  for (const CaseFold& f : kNtfsUpcase) look_at(f.from);
  for (const CaseFold& f : kExfatUpcase) look_at(f.from);
  return apart;
}();
constexpr bool folded_apart(char32_t cp) {
  return cp < 0x10000 && (kFoldedApart[cp / 64] >> (cp % 64) & 1) != 0;
}

// The blocks of 256 code points neither table folds anything in, so none
// that they fold apart either: every one of CJK, kana, Hangul.
constexpr auto kUnfoldedBlocks = [] {
  std::array<bool, 256> unfolded{};
  for (std::size_t block = 0; block < 256; ++block) {
    unfolded[block] = kNtfsFolds.row_of[block] == kNoFolds && kExfatFolds.row_of[block] == kNoFolds;
  }
  return unfolded;
}();

// A run of ASCII bytes from `at`, up to sixteen and up to the first byte
// that is not ASCII, folded into `out`: both tables fold ASCII as "a"-"z"
// to "A"-"Z" and nothing else (the generator checks it), and `out` has room
// for sixteen. Returns the run's length. With `padded`, the name is
// followed by sixteen bytes that may be read.
template <bool padded>
std::size_t fold_ascii_run(std::string_view name, std::size_t at, char* out) {
  const std::size_t left = name.size() - at;
  const std::size_t count = std::min<std::size_t>(16, left);
  Bytes16 bytes =
      padded || left >= 16 ? load16(name.data() + at) : load_first(name.data() + at, count);
  bytes = upper_ascii(bytes);
  std::memcpy(out, &bytes, 16);
  return std::min(count, first_set(bytes >= 0x80));
}

// The UTF-8 bytes of a code point below U+10000 at `out`: their count.
constexpr std::size_t put_utf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

// What a two-byte character (U+0080 to U+07FF) becomes, ready to write:
// the folded form's UTF-8 bytes (two or three, four written), their count,
// and whether the two tables fold the character apart.
struct TwoByteFold {
  char bytes[4] = {};
  std::uint8_t length = 0;
  bool apart = false;
};
template <std::size_t Blocks>
constexpr std::array<TwoByteFold, 0x800> two_byte_folds(const FoldTable<Blocks>& table) {
  std::array<TwoByteFold, 0x800> out{};
  for (char32_t cp = 0x80; cp < 0x800; ++cp) {
    out[cp].length = static_cast<std::uint8_t>(put_utf8(upper_of(table, cp), out[cp].bytes));
    out[cp].apart = folded_apart(cp);
  }
  return out;
}
constexpr auto kNtfsTwoByte = two_byte_folds(kNtfsFolds);
constexpr auto kExfatTwoByte = two_byte_folds(kExfatFolds);

struct Folded {
  std::size_t length;
  bool ascii;
};

// Folds the name by one table (`two_byte` made from it) into `out`, which
// has folded_room bytes; `differ`, if given, is set when the name holds a
// code point the two tables fold apart. A character the table does not
// fold is written again as it stands (a well-formed sequence has one
// form), and so is every byte of an ill-formed one. The two- and
// three-byte forms (every code point a table folds) are read here; the
// rest by decode_utf8. With `padded`, the name is followed by sixteen
// bytes that may be read.
template <bool padded, std::size_t Blocks>
Folded fold_into(std::string_view name, const FoldTable<Blocks>& table,
                 const std::array<TwoByteFold, 0x800>& two_byte, char* const out, bool* differ) {
  const auto* const p = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  const auto continues = [&](std::size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
  char* at = out;
  bool ascii = true;
  bool apart = false;
  for (std::size_t i = 0; i < n;) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      const std::size_t run = fold_ascii_run<padded>(name, i, at);
      at += run;
      i += run;
      continue;
    }
    ascii = false;
    if (lead >= 0xC2 && lead < 0xE0 && continues(i + 1)) {
      const TwoByteFold& fold = two_byte[(lead & 0x1Fu) << 6 | (p[i + 1] & 0x3Fu)];
      std::memcpy(at, fold.bytes, 4);
      at += fold.length;
      apart |= fold.apart;
      i += 2;
      continue;
    }
    if (lead >= 0xE0 && lead < 0xF0 && continues(i + 1) && continues(i + 2)) {
      // A character of a block no table folds is written again as it
      // stands, its code point not made (a surrogate's bytes, which are
      // ill-formed, are copied as they stand either way).
      if (kUnfoldedBlocks[(lead & 0x0Fu) << 4 | (p[i + 1] & 0x3Fu) >> 2]) {
        std::memcpy(at, p + i, 3);
        at += 3;
        i += 3;
        continue;
      }
      const auto cp =
          static_cast<char32_t>((lead & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F));
      // Neither overlong nor a surrogate.
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        apart |= folded_apart(cp);
        at += put_utf8(upper_of(table, cp), at);
        i += 3;
        continue;
      }
    }
    // Past U+FFFF, which no table folds, or ill-formed.
    const Utf8Step step = decode_utf8(name, i);
    for (std::size_t k = 0; k < step.length; ++k) *at++ = name[i + k];
    i += step.length;
  }
  if (apart && differ != nullptr) *differ = true;
  return {static_cast<std::size_t>(at - out), ascii};
}

// fold_into a string, whose room is kept. Most names are folded on the
// stack, written to `out` once.
template <std::size_t Blocks>
bool fold_by(std::string_view name, const FoldTable<Blocks>& table,
             const std::array<TwoByteFold, 0x800>& two_byte, std::string& out, bool* differ) {
  const std::size_t room = folded_room(name.size());
  char on_stack[1024];
  if (room > sizeof on_stack) {
    out.resize(room);
    const Folded folded = fold_into<false>(name, table, two_byte, out.data(), differ);
    out.resize(folded.length);
    return folded.ascii;
  }
  const Folded folded = fold_into<false>(name, table, two_byte, on_stack, differ);
  out.assign(on_stack, folded.length);
  return folded.ascii;
}

}  // namespace

bool fold_for_ntfs(std::string_view name, std::string& out) {
  return fold_by(name, kNtfsFolds, kNtfsTwoByte, out, nullptr);
}
bool fold_for_exfat(std::string_view name, std::string& out) {
  return fold_by(name, kExfatFolds, kExfatTwoByte, out, nullptr);
}
std::size_t fold_for_ntfs_into(PaddedName name, char* out, bool& apart) {
  return fold_into<true>(name.view(), kNtfsFolds, kNtfsTwoByte, out, &apart).length;
}
bool fold_for_both(std::string_view name, std::string& ntfs, std::string& exfat, bool* apart) {
  bool differ = false;
  const bool ascii = fold_by(name, kNtfsFolds, kNtfsTwoByte, ntfs, &differ);
  if (differ) {
    fold_by(name, kExfatFolds, kExfatTwoByte, exfat, nullptr);
  } else {
    exfat = ntfs;
  }
  if (apart != nullptr) *apart = differ;
  return ascii;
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
