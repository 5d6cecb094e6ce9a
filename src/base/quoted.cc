// Quoted rendering of paths, words and error texts, with escapes decided by
// Unicode 12.1 data that is compiled in rather than taken from the system;
// and its reading back into bytes: a record of renames names its paths this
// way, and reading it back must give every byte again. Only what
// render_quoted writes is read: a code point in at most six hex digits, no
// surrogate, nothing past U+10FFFF.

#include "base/quoted.h"

#include <algorithm>
#include <iterator>

#include "base/bytes16.h"
#include "base/utf8.h"

namespace glyphmender {

namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr CodePointRange kEscapedRanges[] = {
#include "base/unicode_table.inc"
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

// 0xFF in each byte that is not printable ASCII, or that needs a backslash.
Bytes16 special_bytes(Bytes16 b) {
  using Signed = std::int8_t __attribute__((vector_size(16)));
  // Printable is 0x20 to 0x7E: b - 0x20 below 0x5F, an unsigned compare
  // made a signed one by flipping the top bit of both sides.
  const auto shifted = reinterpret_cast<Signed>(static_cast<Bytes16>(b - 0x20) ^ 0x80);
  constexpr auto kFirstOutside = static_cast<std::int8_t>(0x5F ^ 0x80);
  const auto outside = reinterpret_cast<Bytes16>(shifted >= kFirstOutside);
  return outside | reinterpret_cast<Bytes16>(b == '"') | reinterpret_cast<Bytes16>(b == '\'') |
         reinterpret_cast<Bytes16>(b == '\\');
}

// How many bytes from the start are printable ASCII that needs no
// backslash, sixteen at a time.
std::size_t plain_run(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t at = 0;
  for (; at + 16 <= n; at += 16) {
    const std::size_t plain = first_set(special_bytes(load16(text.data() + at)));
    if (plain != 16) return at + plain;
  }
  if (at == n) return n;
  if (n < 16) {
    // The tail, zero-padded: a zero is no plain byte.
    return first_set(special_bytes(load_first(text.data(), n)));
  }
  // The last sixteen bytes, overlapping those found plain already, which
  // are left out.
  const std::size_t start = n - 16;
  constexpr Bytes16 kPositions = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const auto unseen =
      reinterpret_cast<Bytes16>(kPositions >= static_cast<std::uint8_t>(at - start));
  return start + first_set(special_bytes(load16(text.data() + start)) & unseen);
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
  append_quoted(out, text);
  return out;
}

void append_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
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
}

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
