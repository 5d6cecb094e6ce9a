// Quoted rendering of arbitrary bytes: the result is valid UTF-8, shows no
// raw control, unprintable or grapheme-extending character, and decoding its
// escapes gives back the input byte for byte.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "main/render_quoted.h"
#include "rewrite/utf8.h"

namespace {

using namespace glyphmender;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes every escape; aborts on text that quoted rendering cannot produce.
std::string unquote(const std::string& q) {
  FUZZ_CHECK(q.size() >= 2 && q.front() == '"' && q.back() == '"');
  std::string out;
  for (std::size_t i = 1; i + 1 < q.size();) {
    if (q[i] != '\\') {
      FUZZ_CHECK(q[i] != '"');
      out += q[i++];
      continue;
    }
    FUZZ_CHECK(i + 2 < q.size());
    const char kind = q[i + 1];
    if (kind == 't' || kind == 'n' || kind == 'r') {
      out += kind == 't' ? '\t' : kind == 'n' ? '\n' : '\r';
      i += 2;
    } else if (kind == '"' || kind == '\'' || kind == '\\') {
      out += kind;
      i += 2;
    } else if (kind == 'x') {
      FUZZ_CHECK(i + 3 < q.size());
      const int hi = hex_value(q[i + 2]);
      const int lo = hex_value(q[i + 3]);
      FUZZ_CHECK(hi >= 0 && lo >= 0);
      out += static_cast<char>(hi * 16 + lo);
      i += 4;
    } else {
      FUZZ_CHECK(kind == 'u' && q[i + 2] == '{');
      std::size_t j = i + 3;
      char32_t cp = 0;
      while (j < q.size() && q[j] != '}') {
        const int v = hex_value(q[j]);
        FUZZ_CHECK(v >= 0 && v < 16 && (q[j] < 'A' || q[j] > 'F'));
        cp = cp * 16 + static_cast<char32_t>(v);
        ++j;
      }
      FUZZ_CHECK(j < q.size() && j > i + 3 && cp <= 0x10FFFF);
      FUZZ_CHECK(escapes_as_code_point(cp));
      append_utf8(out, cp);
      i = j + 1;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string quoted = render_quoted(input);
  FUZZ_CHECK(is_valid_utf8(quoted));
  for (std::size_t pos = 0; pos < quoted.size();) {
    const Utf8Step step = decode_utf8(quoted, pos);
    FUZZ_CHECK(!escapes_as_code_point(step.code_point));
    pos += step.length;
  }
  FUZZ_CHECK(unquote(quoted) == input);
  return 0;
}
