// Pattern compile and match on random texts: no crash, no hang, and every
// match agrees with a slow matcher here that reads the component text itself.

#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "base/utf8.h"
#include "fuzz/fuzz_check.h"
#include "scan/glob_pattern.h"

namespace {

using namespace glyphmender;

std::u32string decode(const std::string& text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = decode_utf8(text, pos);
    out += step.code_point;
    pos += step.length;
  }
  return out;
}

// Reads the set that starts at p ("[" already at p); returns the position
// after its "]" and whether c is in it, or npos when it is not a valid set.
std::size_t read_set(const std::u32string& pat, std::size_t p, char32_t c, bool& hit) {
  std::size_t i = p + 1;
  bool negated = false;
  if (i < pat.size() && pat[i] == '!') {
    negated = true;
    ++i;
  }
  if (i >= pat.size()) return std::u32string::npos;
  const std::size_t close = pat.find(']', i + 1);
  if (close == std::u32string::npos) return close;
  bool in = false;
  for (std::size_t k = i; k < close;) {
    if (k + 2 < close && pat[k + 1] == '-') {
      in = in || (pat[k] <= c && c <= pat[k + 2]);
      k += 3;
    } else {
      in = in || pat[k] == c;
      ++k;
    }
  }
  hit = in != negated;
  return close + 1;
}

struct Reference {
  const std::u32string& pat;
  const std::u32string& name;
  std::map<std::pair<std::size_t, std::size_t>, bool> memo;

  bool match(std::size_t p, std::size_t n) {
    const auto key = std::make_pair(p, n);
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    bool result;
    if (p == pat.size()) {
      result = n == name.size();
    } else if (pat[p] == '*') {
      result = match(p + 1, n) || (n < name.size() && match(p, n + 1));
    } else if (n == name.size()) {
      result = false;
    } else if (pat[p] == '?') {
      result = match(p + 1, n + 1);
    } else if (pat[p] == '[') {
      bool hit = false;
      const std::size_t after = read_set(pat, p, name[n], hit);
      FUZZ_CHECK(after != std::u32string::npos);  // compile accepted it
      result = hit && match(after, n + 1);
    } else {
      result = pat[p] == name[n] && match(p + 1, n + 1);
    }
    memo[key] = result;
    return result;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The pattern, a NUL, then names separated by NULs.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string pattern = input.substr(0, split);
  if (!is_valid_utf8(pattern)) return 0;  // the program only compiles UTF-8
  const auto compiled = compile_pattern(pattern);
  if (const auto* error = std::get_if<PatternError>(&compiled)) {
    FUZZ_CHECK(error->pos <= decode(pattern).size());
    return 0;
  }
  const CompiledPattern& p = std::get<CompiledPattern>(compiled);
  if (split == std::string::npos) return 0;
  std::size_t start = split + 1;
  while (start <= input.size()) {
    std::size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    const std::string name = input.substr(start, end - start);
    start = end + 1;
    if (!is_valid_utf8(name) || name.find('/') != std::string::npos) continue;
    const std::u32string name_chars = decode(name);
    for (const PatternComponent& c : p.components) {
      FUZZ_CHECK(!c.text.empty() && c.text.find('/') == std::string::npos);
      if (c.kind != PatternComponent::Kind::Wildcard) continue;
      const std::u32string pat = decode(c.text);
      Reference reference{pat, name_chars, {}};
      FUZZ_CHECK(match_tokens(c.tokens, name) == reference.match(0, 0));
    }
  }
  return 0;
}
