// UTF-8 decoding and validation by the well-formed byte sequences of the
// Unicode standard, so that names and command-line words are judged exactly.

#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace glyphmender {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Names are mostly ASCII: whole words at a time.
bool is_ascii(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t seen = 0;
  if (n >= 8) {
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, 8);
      seen |= word;
    }
    std::memcpy(&word, p + n - 8, 8);  // the last, partly overlapping word
    seen |= word;
  } else {
    for (std::size_t i = 0; i < n; ++i) seen |= static_cast<unsigned char>(p[i]);
  }
  return (seen & 0x8080808080808080u) == 0;
}

Utf8Step decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const std::size_t left = text.size() - pos;
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};

  // The second byte's range depends on the lead byte: this is what rules out
  // overlong forms, surrogates and code points past U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  if (left < length) return {};
  const unsigned char second = byte(1);
  if (second < low || second > high) return {};
  value = (value << 6) | (second & 0x3Fu);
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte(i))) return {};
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  return {value, length, true};
}

// ASCII eight bytes at a time; each other sequence by its lead byte and the
// range decode_utf8 gives its second byte, and those that follow it at
// once, with no look at a word between them.
bool is_valid_utf8(std::string_view text) {
  const auto* const p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      if (n - i < 8) {
        ++i;
        continue;
      }
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      const std::uint64_t high = word & 0x8080808080808080u;
      if (high == 0) {
        i += 8;
        continue;
      }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      i += static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
#else
      i += static_cast<std::size_t>(__builtin_clzll(high)) / 8;
#endif
    }
    do {
      const unsigned char lead = p[i];
      if (lead < 0xC2 || lead > 0xF4) return false;
      const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      if (n - i < length) return false;
      const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
      if (p[i + 1] < low || p[i + 1] > high) return false;
      for (std::size_t k = 2; k < length; ++k) {
        if (!is_continuation(p[i + k])) return false;
      }
      i += length;
    } while (i < n && p[i] >= 0x80);
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace glyphmender
