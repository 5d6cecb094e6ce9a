// Case as Windows volumes ignore it, and names in UTF-16 units: what two
// names in one directory there must not share, and what a name there may
// not exceed. The up-case tables are the volumes' own (volume_case_table.inc,
// generated from the images their formatters write).

#include "rewrite/windows_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "rewrite/ascii.h"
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
std::string fold(std::string_view name, const CaseFold (&table)[N]) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // Both tables fold ASCII as "a"-"z" to "A"-"Z" and nothing else (the
    // generator checks it).
    if (byte < 0x80) {
      out += ascii_upper(static_cast<char>(byte));
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8(name, i);
    if (step.valid) {
      append_utf8(out, upper_of(table, step.code_point));
    } else {
      out += name[i];
    }
    i += step.length;
  }
  return out;
}

}  // namespace

std::string fold_for_ntfs(std::string_view name) { return fold(name, kNtfsUpcase); }
std::string fold_for_exfat(std::string_view name) { return fold(name, kExfatUpcase); }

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
