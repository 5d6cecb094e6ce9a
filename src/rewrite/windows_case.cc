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

// A run of ASCII bytes from `at`, up to sixteen and up to the first byte
// that is not ASCII, folded into `out`: both tables fold ASCII as "a"-"z"
// to "A"-"Z" and nothing else (the generator checks it), and `out` has room
// for sixteen. Returns the run's length.
std::size_t fold_ascii_run(std::string_view name, std::size_t at, char* out) {
  const std::size_t left = name.size() - at;
  const std::size_t count = std::min<std::size_t>(16, left);
  Bytes16 bytes = left >= 16 ? load16(name.data() + at) : load_first(name.data() + at, count);
  bytes = upper_ascii(bytes);
  std::memcpy(out, &bytes, 16);
  return std::min(count, first_set(bytes >= 0x80));
}

// decode_utf8, with the two- and three-byte forms (every code point a
// table folds) read here.
Utf8Step decode_below_10000(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const auto continues = [&](std::size_t k) {
    return at + k < text.size() && (byte(k) & 0xC0) == 0x80;
  };
  const unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead < 0xE0 && continues(1)) {
    return {static_cast<char32_t>((lead & 0x1F) << 6 | (byte(1) & 0x3F)), 2, true};
  }
  if (lead >= 0xE0 && lead < 0xF0 && continues(1) && continues(2)) {
    const auto cp =
        static_cast<char32_t>((lead & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F));
    // Neither overlong nor a surrogate.
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3, true};
  }
  return decode_utf8(text, at);
}

// The UTF-8 bytes of a code point below U+10000 at `out`: their count.
std::size_t put_utf8(char32_t cp, char* out) {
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

// Folds the name by one table into `out`, whose room is kept; `differ`, if
// given, is set when the name holds a code point the two tables fold
// apart. True when the name is ASCII. A character of a block the
// table folds nothing in is copied as it stands, and so is every byte of an
// ill-formed sequence.
template <std::size_t Blocks>
bool fold_by(std::string_view name, const FoldTable<Blocks>& table, std::string& out,
             bool* differ) {
  // A folded character below U+10000 takes at most three bytes, and one of
  // two bytes at most three: half as many again, and room for a last run.
  // Most names are folded on the stack, written to `out` once.
  const std::size_t room = name.size() + name.size() / 2 + 16;
  char on_stack[1024];
  if (room > sizeof on_stack) out.resize(room);
  char* const start = room > sizeof on_stack ? out.data() : on_stack;
  char* at = start;
  bool ascii = true;
  for (std::size_t i = 0; i < name.size();) {
    if (static_cast<unsigned char>(name[i]) < 0x80) {
      const std::size_t run = fold_ascii_run(name, i, at);
      at += run;
      i += run;
      continue;
    }
    ascii = false;
    const Utf8Step step = decode_below_10000(name, i);
    const char32_t cp = step.code_point;
    if (!step.valid || cp >= 0x10000 || table.row_of[cp >> 8] == kNoFolds) {
      if (step.valid && differ != nullptr && folded_apart(cp)) *differ = true;
      for (std::size_t k = 0; k < step.length; ++k) *at++ = name[i + k];
    } else {
      if (differ != nullptr && folded_apart(cp)) *differ = true;
      at += put_utf8(upper_of(table, cp), at);
    }
    i += step.length;
  }
  if (start == on_stack) {
    out.assign(start, static_cast<std::size_t>(at - start));
  } else {
    out.resize(static_cast<std::size_t>(at - start));
  }
  return ascii;
}

}  // namespace

bool fold_for_ntfs(std::string_view name, std::string& out) {
  return fold_by(name, kNtfsFolds, out, nullptr);
}
bool fold_for_exfat(std::string_view name, std::string& out) {
  return fold_by(name, kExfatFolds, out, nullptr);
}
bool fold_for_both(std::string_view name, std::string& ntfs, std::string& exfat, bool* apart) {
  bool differ = false;
  const bool ascii = fold_by(name, kNtfsFolds, ntfs, &differ);
  if (differ) {
    fold_by(name, kExfatFolds, exfat, nullptr);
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
