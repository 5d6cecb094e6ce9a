// Case as Windows file systems ignore it, and names in UTF-16 units: what
// two names on one NTFS or exFAT directory must not share, and what a name
// there may not exceed.

#include "frame/windows_case.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "frame/utf8.h"

namespace glyphmender {

namespace {

struct Upper {
  std::uint16_t from;
  std::uint16_t to;
};

constexpr Upper kUpper[] = {
#include "frame/upcase_table.inc"
};

constexpr bool ascending() {
  for (std::size_t i = 1; i < std::size(kUpper); ++i) {
    if (kUpper[i - 1].from >= kUpper[i].from) return false;
  }
  return true;
}
static_assert(ascending());

char32_t upper_of(char32_t cp) {
  if (cp >= 0x10000) return cp;
  const auto it = std::lower_bound(std::begin(kUpper), std::end(kUpper), cp,
                                   [](const Upper& u, char32_t c) { return u.from < c; });
  return it != std::end(kUpper) && it->from == cp ? it->to : cp;
}

}  // namespace

std::string fold_case(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8(name, i);
    if (step.valid) {
      append_utf8(out, upper_of(step.code_point));
    } else {
      out += name[i];
    }
    i += step.length;
  }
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
