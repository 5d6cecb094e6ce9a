#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rewrite/name_rules.h"

namespace glyphmender {

// False when no rule can change the name: it holds no member of the set,
// with extension fixing on no start of an extension pattern (".jpg"
// followed by ":", "_" or ".", or ".jpeg."), and for the Windows set
// neither a trailing dot or space nor a device name. One scan, no copy.
bool may_rewrite(std::string_view name, const NameRules& rules);

// The same test made for one set of rules, chosen once for many names:
// name_filter(rules)(name) == may_rewrite(name, rules).
using NameFilter = bool (*)(std::string_view name);
NameFilter name_filter(const NameRules& rules);
// The same test of a name read where it lies, as the kernel lists names:
// it ends at its first NUL, and sixteen bytes can be read from each of its
// bytes and that NUL on. It says the name's length, the filter's answer,
// and whether every byte is ASCII.
struct InPlaceVerdict {
  InPlaceVerdict() = default;
  // `outside_ascii` is nonzero when a byte of the name is past ASCII (the
  // test passes one bit per such byte).
  InPlaceVerdict(std::size_t name_length, bool may, std::uint16_t outside_ascii)
      : length(name_length), marks(outside_ascii | (may ? kMayRewrite : 0u)) {}
  bool may_rewrite() const { return (marks & kMayRewrite) != 0; }
  bool ascii() const { return (marks & ~kMayRewrite) == 0; }
  // An ASCII name the rules keep: the most common by far.
  bool plain() const { return marks == 0; }

  std::size_t length = 0;

 private:
  static constexpr std::uint32_t kMayRewrite = 1u << 16;
  std::uint32_t marks = 0;
};
using InPlaceFilter = InPlaceVerdict (*)(const char* name);
InPlaceFilter in_place_filter(const NameRules& rules);

// Whether two sets of rules are given one filter: a filter made once serves
// every set the same as its own.
inline bool same_name_filter(const NameRules& a, const NameRules& b) {
  return a.charset == b.charset && a.extensions == b.extensions &&
         a.all_extensions == b.all_extensions;
}

}  // namespace glyphmender
