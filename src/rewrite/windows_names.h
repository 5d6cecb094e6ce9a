#pragma once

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
// last character in its fullwidth form: "con.jpg" -> "coｎ.jpg".
void mend_device_name(std::string& name, bool use_replacement_char);

// Whether the name's stem may be a device name: what may_need_windows_mend
// asks once the quick tests have not decided.
bool may_name_a_device(std::string_view name);

// False when neither step can change the name. Inline, as it runs for every
// name the Windows set looks at; most are decided by their first and last
// bytes, since every device name starts with C, P, A, N or L.
inline bool may_need_windows_mend(std::string_view name) {
  if (name.empty()) return false;
  if (name.back() == '.' || name.back() == ' ') return true;
  if (name.size() < 3) return false;
  switch (name.front() | 0x20) {
    case 'c':
    case 'p':
    case 'a':
    case 'n':
    case 'l':
      return may_name_a_device(name);
    default:
      return false;
  }
}

}  // namespace glyphmender
