// Decoding the quoted form back into bytes, to read paths out of a listing.

#include "support/unquote.h"

#include "frame/utf8.h"

namespace glyphmender::testing {

namespace {

// Takes either case and gives -1 for a non-digit; the callers narrow the case for their own
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> unquote(const std::string& q) {
  // The size check matters because a lone quotation mark is both front and back.
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  std::string out;
  const std::size_t end = q.size() - 1;
  for (std::size_t i = 1; i < end;) {
    if (q[i] == '"') return std::nullopt;
    if (q[i] != '\\') {
      out += q[i++];
      continue;
    }
    // The backslash would escape the closing quotation mark itself, leaving the text unterminated.
    if (i + 1 >= end) return std::nullopt;
    const char kind = q[i + 1];
    if (kind == 't' || kind == 'n' || kind == 'r') {
      out += kind == 't' ? '\t' : kind == 'n' ? '\n' : '\r';
      i += 2;
    } else if (kind == '"' || kind == '\'' || kind == '\\') {
      out += kind;
      i += 2;
    } else if (kind == 'x') {
      if (i + 3 >= end) return std::nullopt;
      const int hi = hex_value(q[i + 2]);
      const int lo = hex_value(q[i + 3]);
      // Only uppercase digits pass here, as lowercase letters sort after 'F': \x4A gives 4 * 16 +
      // 10 = 74, \x4a is refused.
      if (hi < 0 || lo < 0 || q[i + 2] > 'F' || q[i + 3] > 'F') return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 4;
    } else if (kind == 'u' && i + 2 < end && q[i + 2] == '{') {
      std::size_t j = i + 3;
      char32_t cp = 0;
      for (; j < end && q[j] != '}'; ++j) {
        const int v = hex_value(q[j]);
        // Lowercase only, unlike \x. The first digit has j - i == 3, so at most seven are taken,
        // which keeps `cp` from overflowing before the range check below.
        if (v < 0 || (q[j] >= 'A' && q[j] <= 'F') || j - i > 9) return std::nullopt;
        cp = cp * 16 + static_cast<char32_t>(v);
      }
      // Refuses a missing closing brace, then empty braces, then values beyond Unicode.
      if (j >= end || j == i + 3 || cp > 0x10FFFF) return std::nullopt;
      append_utf8(out, cp);
      i = j + 1;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace glyphmender::testing
