// What Windows refuses besides characters: a trailing dot or space, the
// names of devices, which no file may carry whatever its extension, and a
// name too long; and the copy name Windows itself gives one that is taken.

#include "rewrite/windows_names.h"

#include <array>
#include <cstdint>

#include "base/ascii.h"
#include "rewrite/rule_tables.h"
#include "rewrite/windows_case.h"

namespace glyphmender {

namespace {

constexpr std::string_view kSmallFullStop = "\uFE52";
constexpr std::string_view kSymbolForSpace = "\u2420";

// Upper-case ASCII; ¹ ² ³ as UTF-8.
constexpr std::array<std::string_view, 32> kDeviceNames = {
    "CON",       "PRN",       "AUX",    "NUL",       "COM0",      "COM1",      "COM2",
    "COM3",      "COM4",      "COM5",   "COM6",      "COM7",      "COM8",      "COM9",
    "LPT0",      "LPT1",      "LPT2",   "LPT3",      "LPT4",      "LPT5",      "LPT6",
    "LPT7",      "LPT8",      "LPT9",   "COM\u00B9", "COM\u00B2", "COM\u00B3", "LPT\u00B9",
    "LPT\u00B2", "LPT\u00B3", "CONIN$", "CONOUT$",
};
constexpr std::size_t longest_device_name() {
  std::size_t longest = 0;
  for (const std::string_view device : kDeviceNames) {
    if (device.size() > longest) longest = device.size();
  }
  return longest;
}
constexpr std::size_t kLongestDeviceName = longest_device_name();

// The quick test below looks only at names that start with one of these.
constexpr std::string_view kDeviceHeads[] = {"CON", "PRN", "AUX", "NUL", "COM", "LPT"};
constexpr bool all_start_with_a_head() {
  for (const std::string_view device : kDeviceNames) {
    bool found = false;
    for (const std::string_view head : kDeviceHeads) found |= device.starts_with(head);
    if (!found) return false;
  }
  return true;
}
static_assert(all_start_with_a_head());

// The device name that `stem` (trailing spaces dropped) is, or empty.
std::string_view device_named(std::string_view stem) {
  if (stem.size() > kLongestDeviceName) return {};
  for (const std::string_view device : kDeviceNames) {
    if (device.size() != stem.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < stem.size() && same; ++i) same = ascii_upper(stem[i]) == device[i];
    if (same) return device;
  }
  return {};
}

// The fullwidth form of an ASCII character from "!" to "~": U+FF01 on.
std::string fullwidth(char c) {
  const unsigned cp = 0xFF01u + static_cast<unsigned char>(c) - 0x21u;
  return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
          static_cast<char>(0x80 | (cp & 0x3F))};
}

std::string_view stem_of(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  return stem;
}

}  // namespace

void mend_trailing_dot_or_space(std::string& name, bool use_replacement_char) {
  if (name.empty() || (name.back() != '.' && name.back() != ' ')) return;
  const std::string_view mend = use_replacement_char ? rules::kReplacementChar
                                : name.back() == '.' ? kSmallFullStop
                                                     : kSymbolForSpace;
  name.pop_back();
  name.append(mend);
}

void mend_device_name(std::string& name, bool use_replacement_char) {
  const std::string_view stem = stem_of(name);
  const std::string_view device = device_named(stem);
  if (device.empty()) return;
  // "COM¹": the last character is two bytes, and the letter before it is
  // mended, so that the digit stays apart from "com1"'s.
  const bool superscript = static_cast<unsigned char>(device.back()) >= 0x80;
  const std::size_t at = stem.size() - (superscript ? 3 : 1);
  const std::string mend =
      use_replacement_char ? std::string(rules::kReplacementChar) : fullwidth(stem[at]);
  name.replace(at, 1, mend);
}

bool fits(std::string_view name, const NameLimits& limits) {
  return name.size() <= limits.bytes &&
         (name.size() <= limits.units || utf16_length(name) <= limits.units);
}

namespace {

// Whether `text` holds nothing but dots, spaces and the look-alikes a
// trailing one is mended with.
bool only_dots_and_spaces(std::string_view text) {
  while (!text.empty()) {
    if (text.front() == '.' || text.front() == ' ') {
      text.remove_prefix(1);
    } else if (text.starts_with(kSmallFullStop)) {
      text.remove_prefix(kSmallFullStop.size());
    } else if (text.starts_with(kSymbolForSpace)) {
      text.remove_prefix(kSymbolForSpace.size());
    } else {
      return false;
    }
  }
  return true;
}

// windows_copy_name, keeping the extension when `keep_extension` allows.
std::string copy_name(std::string_view name, unsigned copy, const NameLimits& limits,
                      bool keep_extension) {
  constexpr std::string_view kEllipsis = "\u2026";
  constexpr std::size_t kLongestExtension = 16;
  const std::size_t dot = name.rfind('.');
  const bool has_extension = keep_extension && dot != std::string_view::npos && dot > 0 &&
                             name.size() - dot <= kLongestExtension &&
                             !only_dots_and_spaces(name.substr(dot + 1));
  std::string_view stem = has_extension ? name.substr(0, dot) : name;
  std::string after = copy >= 2 ? " (" + std::to_string(copy) + ")" : std::string();
  if (has_extension) after.append(name.substr(dot));
  std::string out(stem);
  out.append(after);
  if (fits(out, limits)) return out;
  // Characters off the end of the stem, one at a time, until the stem, the
  // ellipsis and the rest fit.
  const std::size_t after_units = utf16_length(after) + 1;
  const std::size_t after_bytes = after.size() + kEllipsis.size();
  const NameLimits room{limits.units > after_units ? limits.units - after_units : 0,
                        limits.bytes > after_bytes ? limits.bytes - after_bytes : 0};
  while (!stem.empty() && !fits(stem, room)) {
    std::size_t cut = stem.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.remove_suffix(stem.size() - cut);
  }
  out.assign(stem).append(kEllipsis).append(after);
  // An extension too long to keep whole: the whole name is the stem then.
  if (!fits(out, limits) && has_extension) return copy_name(name, copy, limits, false);
  return out;
}

}  // namespace

std::string windows_copy_name(std::string_view name, unsigned copy, const NameLimits& limits) {
  return copy_name(name, copy, limits, true);
}

constexpr bool heads_start_as_the_header_says() {
  for (const std::string_view head : kDeviceHeads) {
    if (std::string_view("CPANL").find(head[0]) == std::string_view::npos) return false;
  }
  return true;
}
static_assert(heads_start_as_the_header_says());

bool may_name_a_device(std::string_view name) {
  if (name.size() < 3) return false;
  // Only the first three letters of a device name, in any case, get further:
  // all six heads are letters, which 0xDF makes upper case (and nothing else
  // it changes can make a head).
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[i]));
  };
  const std::uint32_t head = (byte(0) | byte(1) << 8 | byte(2) << 16) & 0xDFDFDFu;
  constexpr auto word = [](std::string_view h) {
    return static_cast<std::uint32_t>(h[0]) | static_cast<std::uint32_t>(h[1]) << 8 |
           static_cast<std::uint32_t>(h[2]) << 16;
  };
  bool known = false;
  for (const std::string_view h : kDeviceHeads) known |= head == word(h);
  return known && !device_named(stem_of(name)).empty();
}

}  // namespace glyphmender
