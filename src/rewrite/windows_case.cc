// Case as Windows volumes ignore it, and names in UTF-16 units: what two
// names in one directory there must not share, and what a name there may
// not exceed. The up-case tables are the volumes' own (volume_case_table.inc,
// generated from the images their formatters write).

#include "rewrite/windows_case.h"

#include <algorithm>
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

template <std::size_t N>
char32_t upper_of(const CaseFold (&table)[N], char32_t cp) {
  if (cp >= 0x10000) return cp;
  const auto it = std::lower_bound(std::begin(table), std::end(table), cp,
                                   [](const CaseFold& f, char32_t c) { return f.from < c; });
  return it != std::end(table) && it->from == cp ? it->to : cp;
}

template <std::size_t N>
bool fold(std::string_view name, const CaseFold (&table)[N], std::string& out) {
  out.clear();
  bool ascii = true;
  for (std::size_t i = 0; i < name.size();) {
    // Both tables fold ASCII as "a"-"z" to "A"-"Z" and nothing else (the
    // generator checks it): a run of ASCII bytes is folded sixteen at a
    // time, up to the first byte that is not ASCII.
    const std::size_t count = std::min<std::size_t>(16, name.size() - i);
    Bytes16 bytes = load_first(name.data() + i, count);
    const std::size_t run = std::min(count, first_set(bytes >= 0x80));
    bytes -= reinterpret_cast<Bytes16>(static_cast<Bytes16>(bytes - 'a') < 26) & 0x20;
    char folded[16];
    std::memcpy(folded, &bytes, 16);
    out.append(folded, run);
    i += run;
    if (run == count) continue;
    ascii = false;
    const Utf8Step step = decode_utf8(name, i);
    if (step.valid) {
      append_utf8(out, upper_of(table, step.code_point));
    } else {
      out += name[i];
    }
    i += step.length;
  }
  return ascii;
}

}  // namespace

bool fold_for_ntfs(std::string_view name, std::string& out) { return fold(name, kNtfsUpcase, out); }
bool fold_for_exfat(std::string_view name, std::string& out) {
  return fold(name, kExfatUpcase, out);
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
