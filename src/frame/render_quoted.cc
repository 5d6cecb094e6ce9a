// Quoted rendering of paths, words and error texts, with escapes decided by
// Unicode 12.1 data that is compiled in rather than taken from the system.

#include "frame/render_quoted.h"

#include <algorithm>
#include <iterator>

#include "rewrite/bytes16.h"
#include "rewrite/utf8.h"

namespace glyphmender {

namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr CodePointRange kEscapedRanges[] = {
#include "frame/unicode_table.inc"
};

constexpr char kHexDigitsLower[] = "0123456789abcdef";
constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";

void append_code_point_escape(std::string& out, char32_t cp) {
  out += "\\u{";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kHexDigitsLower[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  while (n > 0) out += digits[--n];
  out += '}';
}

// Whether each byte is printable ASCII that needs no backslash.
Bytes16 plain_bytes(Bytes16 b) {
  return reinterpret_cast<Bytes16>(b >= 0x20) & reinterpret_cast<Bytes16>(b < 0x7F) &
         reinterpret_cast<Bytes16>(b != '"') & reinterpret_cast<Bytes16>(b != '\'') &
         reinterpret_cast<Bytes16>(b != '\\');
}

// How many bytes from the start are printable ASCII that needs no
// backslash, sixteen at a time.
std::size_t plain_run(std::string_view text) {
  std::size_t at = 0;
  for (; at + 16 <= text.size(); at += 16) {
    const std::size_t plain = first_set(~plain_bytes(load16(text.data() + at)));
    if (plain != 16) return at + plain;
  }
  // The tail, zero-padded: a zero is no plain byte.
  return at + first_set(~plain_bytes(load_first(text.data() + at, text.size() - at)));
}

}  // namespace

bool escapes_as_code_point(char32_t cp) {
  const auto* end = std::end(kEscapedRanges);
  // The first range that does not end before `cp`.
  const auto* it =
      std::lower_bound(std::begin(kEscapedRanges), end, cp,
                       [](const CodePointRange& r, char32_t value) { return r.last < value; });
  return it != end && it->first <= cp;
}

std::string render_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Printable ASCII that needs no backslash is by far the most common:
    // such a run is appended whole.
    if (const std::size_t plain = plain_run(text.substr(pos)); plain != 0) {
      out.append(text.data() + pos, plain);
      pos += plain;
      if (pos == text.size()) break;
    }
    const Utf8Step step = decode_utf8(text, pos);
    if (!step.valid) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      out += "\\x";
      out += kHexDigitsUpper[byte >> 4];
      out += kHexDigitsUpper[byte & 0xF];
      ++pos;
      continue;
    }
    const char32_t cp = step.code_point;
    switch (cp) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
      case '\'':
      case '\\':
        out += '\\';
        out += static_cast<char>(cp);
        break;
      default:
        if (escapes_as_code_point(cp)) {
          append_code_point_escape(out, cp);
        } else {
          out.append(text, pos, step.length);
        }
    }
    pos += step.length;
  }
  out += '"';
  return out;
}

}  // namespace glyphmender
