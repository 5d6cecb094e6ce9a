#pragma once

namespace glyphmender {

// Case in ASCII alone, whatever the locale: 'a' to 'z' and 'A' to 'Z'.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace glyphmender
