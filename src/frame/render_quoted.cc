// Quoted rendering of paths, words and error texts, with escapes decided by
// Unicode 12.1 data that is compiled in rather than taken from the system.

#include "frame/render_quoted.h"

#include <algorithm>
#include <iterator>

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
    // Printable ASCII that needs no backslash is by far the most common.
    const char c = text[pos];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\'' && c != '\\') {
      out += c;
      ++pos;
      continue;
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
