// Decoding the quoted form back into bytes: a record of renames names its
// paths this way, and reading it back must give every byte again. Only what
// render_quoted writes is read: a code point in at most six hex digits, no
// surrogate, nothing past U+10FFFF.

#include "record/parse_quoted.h"

#include "rewrite/utf8.h"

namespace glyphmender {

namespace {

// Lower-case hex only for \u{...}, upper-case only for \xHH, as rendered.
int hex_value(char c, bool upper) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!upper && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (upper && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::size_t kLongestCodePoint = 6;  // hex digits of U+10FFFF

}  // namespace

std::optional<std::string> read_quoted(std::string_view text, std::size_t& pos, bool* ran_out) {
  bool short_text = false;
  const auto fail = [&]() -> std::optional<std::string> {
    if (ran_out) *ran_out = short_text;
    return std::nullopt;
  };
  if (pos >= text.size()) {
    short_text = true;
    return fail();
  }
  if (text[pos] != '"') return fail();
  std::string out;
  for (std::size_t i = pos + 1;;) {
    if (i >= text.size()) {
      short_text = true;  // no closing quotation mark
      return fail();
    }
    if (text[i] == '"') {
      pos = i + 1;
      return out;
    }
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    if (i + 1 >= text.size()) {
      short_text = true;
      return fail();
    }
    const char kind = text[i + 1];
    if (kind == 't' || kind == 'n' || kind == 'r') {
      out += kind == 't' ? '\t' : kind == 'n' ? '\n' : '\r';
      i += 2;
    } else if (kind == '"' || kind == '\'' || kind == '\\') {
      out += kind;
      i += 2;
    } else if (kind == 'x') {
      if (i + 3 >= text.size()) {
        short_text = true;
        return fail();
      }
      const int hi = hex_value(text[i + 2], true);
      const int lo = hex_value(text[i + 3], true);
      if (hi < 0 || lo < 0) return fail();
      out += static_cast<char>(hi * 16 + lo);
      i += 4;
    } else if (kind == 'u') {
      if (i + 2 >= text.size()) {
        short_text = true;
        return fail();
      }
      if (text[i + 2] != '{') return fail();
      const std::size_t first = i + 3;
      std::size_t j = first;
      char32_t cp = 0;
      for (; j < text.size() && text[j] != '}'; ++j) {
        const int v = hex_value(text[j], false);
        if (v < 0 || j - first >= kLongestCodePoint) return fail();
        cp = cp * 16 + static_cast<char32_t>(v);
      }
      if (j >= text.size()) {
        short_text = true;
        return fail();
      }
      if (j == first || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail();
      append_utf8(out, cp);
      i = j + 1;
    } else {
      return fail();
    }
  }
}

std::optional<std::string> parse_quoted(std::string_view quoted) {
  std::size_t pos = 0;
  auto value = read_quoted(quoted, pos);
  if (pos != quoted.size()) return std::nullopt;
  return value;
}

}  // namespace glyphmender
