// Decoding the quoted form back into bytes: a record of renames names its
// paths this way, and reading it back must give every byte again.

#include "frame/parse_quoted.h"

#include "frame/utf8.h"

namespace glyphmender {

namespace {

// Lower-case hex only for \u{...}, upper-case only for \xHH, as rendered.
int hex_value(char c, bool upper) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!upper && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (upper && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> read_quoted(std::string_view text, std::size_t& pos) {
  const std::string_view q = text;
  if (pos >= q.size() || q[pos] != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = pos + 1; i < q.size();) {
    if (q[i] == '"') {
      pos = i + 1;
      return out;
    }
    if (q[i] != '\\') {
      out += q[i++];
      continue;
    }
    if (i + 1 >= q.size()) return std::nullopt;
    const char kind = q[i + 1];
    if (kind == 't' || kind == 'n' || kind == 'r') {
      out += kind == 't' ? '\t' : kind == 'n' ? '\n' : '\r';
      i += 2;
    } else if (kind == '"' || kind == '\'' || kind == '\\') {
      out += kind;
      i += 2;
    } else if (kind == 'x') {
      if (i + 3 >= q.size()) return std::nullopt;
      const int hi = hex_value(q[i + 2], true);
      const int lo = hex_value(q[i + 3], true);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 4;
    } else if (kind == 'u' && i + 2 < q.size() && q[i + 2] == '{') {
      std::size_t j = i + 3;
      char32_t cp = 0;
      for (; j < q.size() && q[j] != '}'; ++j) {
        const int v = hex_value(q[j], false);
        if (v < 0 || j - i > 9) return std::nullopt;
        cp = cp * 16 + static_cast<char32_t>(v);
      }
      if (j >= q.size() || j == i + 3 || cp > 0x10FFFF) return std::nullopt;
      append_utf8(out, cp);
      i = j + 1;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;  // no closing quotation mark
}

std::optional<std::string> parse_quoted(std::string_view quoted) {
  std::size_t pos = 0;
  auto value = read_quoted(quoted, pos);
  if (pos != quoted.size()) return std::nullopt;
  return value;
}

}  // namespace glyphmender
