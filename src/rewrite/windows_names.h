#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace glyphmender {

// The two last steps of the Windows rules, after the extension fixes and the
// character replacement; U+FFFD replaces with `use_replacement_char`.

// A name that ends in "." or " " gets that last character as U+FE52 SMALL
// FULL STOP or U+2420 SYMBOL FOR SPACE: "a.." -> "a.﹒". Windows drops
// trailing dots and spaces, so one is all it takes.
void mend_trailing_dot_or_space(std::string& name, bool use_replacement_char);

// A stem (the name up to its first ".") that is a device name once its
// trailing spaces are dropped (CON, PRN, AUX, NUL, COM0-9, LPT0-9, COM¹²³,
// LPT¹²³, CONIN$, CONOUT$; ASCII letters in any case) gets the device name's
// last character in its fullwidth form: "con.jpg" -> "coｎ.jpg". A
// superscript keeps its digit and the letter before it takes its fullwidth
// form instead ("COM¹" -> "COＭ¹"), so that it never meets "com1", which
// becomes "com１".
void mend_device_name(std::string& name, bool use_replacement_char);

// What a name may be at most on NTFS and exFAT (UTF-16 units) and on the
// file system being renamed (bytes).
struct NameLimits {
  std::size_t units = 255;
  std::size_t bytes = 255;
};
inline constexpr std::size_t kWindowsNameUnits = 255;

// Whether the name (valid UTF-8) fits both limits.
bool fits(std::string_view name, const NameLimits& limits);

// The name as it is to stand where it is taken or too long: with " (N)"
// before its extension for `copy` N of 2 or more, as Windows names a copy
// ("a.jpg" -> "a (2).jpg"), and, when it does not fit `limits`, its stem
// cut at a character and ended by "…" (U+2026) so that the whole name,
// extension and " (N)" kept, fits. The extension is the part from the last
// "." (not the first byte) when it is at most 16 bytes long and holds more
// than dots, spaces and their look-alikes: a mended trailing dot or space
// ("c.﹒", "a﹒") is the name's end, not an extension, and the number comes
// after it.
std::string windows_copy_name(std::string_view name, unsigned copy, const NameLimits& limits);

// Whether the name's stem may be a device name: what may_need_windows_mend
// asks once the quick tests have not decided.
bool may_name_a_device(std::string_view name);

// The first step's test: a name that ends in a dot or a space.
inline bool ends_in_dot_or_space(std::string_view name) {
  return !name.empty() && (name.back() == '.' || name.back() == ' ');
}
// Whether the name may be a device name by its first byte and length:
// every device name starts with C, P, A, N or L.
inline bool may_start_a_device_name(std::string_view name) {
  constexpr std::uint32_t kHeads = 1u << ('c' - 'a') | 1u << ('p' - 'a') | 1u << ('a' - 'a') |
                                   1u << ('n' - 'a') | 1u << ('l' - 'a');
  if (name.size() < 3) return false;
  // The letter's place in the alphabet, either case; any other byte falls
  // past it.
  const unsigned letter = (static_cast<unsigned char>(name.front()) | 0x20u) - 'a';
  return letter < 32 && (kHeads >> letter & 1) != 0;
}

// False when neither step can change the name. Inline, as it runs for every
// name the Windows set looks at; most are decided by their first and last
// bytes.
inline bool may_need_windows_mend(std::string_view name) {
  if (ends_in_dot_or_space(name)) return true;
  return may_start_a_device_name(name) && may_name_a_device(name);
}

}  // namespace glyphmender
