// The wildcard language of the base directory: ?, *, [set], [!set] and "**"
// as a whole component. There is no escape character; every other character
// stands for itself.

#include "scan/glob_pattern.h"

#include <optional>

#include "base/quoted.h"
#include "base/utf8.h"

namespace glyphmender {

namespace {

using Kind = PatternToken::Kind;

// Works in code points, so that "?" and a set each take one character rather than one byte, and
// error positions count characters: "é" moves a later error by one, not two.
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = decode_utf8(text, pos);
    // Pattern texts are valid UTF-8; a stray byte is taken as its own value.
    out +=
        step.valid ? step.code_point : static_cast<char32_t>(static_cast<unsigned char>(text[pos]));
    pos += step.length;
  }
  return out;
}

PatternToken token(Kind kind, char32_t ch = 0) {
  PatternToken t;
  t.kind = kind;
  t.ch = ch;
  return t;
}

// Compiles one text into tokens, left to right; the first error stops it.
std::optional<PatternError> compile_tokens(const std::u32string& chars,
                                           std::vector<PatternToken>& tokens) {
  const std::size_t n = chars.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = chars[i];
    if (c == '?') {
      tokens.push_back(token(Kind::AnyChar));
      ++i;
    } else if (c == '*') {
      std::size_t run = 1;
      while (i + run < n && chars[i + run] == '*') ++run;
      // The position is that of the third star: for "a***" the run starts at 1 and the error is at
      // 3.
      if (run >= 3) return PatternError{i + 2, kTooManyStars};
      if (run == 1) {
        tokens.push_back(token(Kind::AnySequence));
        ++i;
        continue;
      }
      // "**" must stand alone between slashes (or the ends of the text).
      if (i > 0 && chars[i - 1] != '/') return PatternError{i - 1, kLoneRecursive};
      // The error names the neighbour that is not a slash: position 2 for "**a", and position 0
      // for "a**", which the check before this one catches.
      if (i + 2 < n && chars[i + 2] != '/') return PatternError{i + 2, kLoneRecursive};
      tokens.push_back(token(Kind::Recursive));
      i += 2;
    } else if (c == '[') {
      PatternToken set = token(Kind::Set);
      std::size_t first = i + 1;
      if (first < n && chars[first] == '!') {
        set.negated = true;
        ++first;
      }
      // The character right after "[" or "[!" is a member even if it is "]".
      std::size_t close = first + 1;
      while (close < n && chars[close] != ']') ++close;
      // For "[]" the "]" at 1 is taken as a member, so the search for a closing one starts at 2,
      // already the end, and the error points back at the "[".
      if (first >= n || close >= n) return PatternError{i, kInvalidRange};
      for (std::size_t k = first; k < close;) {
        // A "-" makes a range only with a member on both sides of it before the closing bracket.
        // In "[a-]" k is 1 and close is 3, so "a" and "-" are each added as a range of one
        // character.
        if (k + 2 < close && chars[k + 1] == '-') {
          set.set.push_back({chars[k], chars[k + 2]});  // [a-z], [--0]
          k += 3;
        } else {
          set.set.push_back({chars[k], chars[k]});
          ++k;
        }
      }
      tokens.push_back(std::move(set));
      i = close + 1;
    } else {
      tokens.push_back(token(Kind::Char, c));
      ++i;
    }
  }
  return std::nullopt;
}

bool matches_one(const PatternToken& t, char32_t c) {
  switch (t.kind) {
    case Kind::Char:
      return t.ch == c;
    case Kind::AnyChar:
      return true;
    case Kind::Set: {
      bool in = false;
      for (const CharRange& r : t.set) {
        // Both ends belong to the range. One written backwards, as "[z-a]", holds no character, so
        // its negation "[!z-a]" takes any.
        if (r.first <= c && c <= r.last) {
          in = true;
          break;
        }
      }
      return in != t.negated;
    }
    // Neither kind stands for a single character: match_tokens handles a "*" itself before it asks
    // here.
    case Kind::AnySequence:
    case Kind::Recursive:
      break;
  }
  return false;
}

PatternComponent compile_component(std::string_view text, std::vector<PatternToken> tokens) {
  PatternComponent component;
  component.text = text;
  if (tokens.size() == 1 && tokens[0].kind == Kind::Recursive) {
    component.kind = PatternComponent::Kind::Recursive;
    return component;
  }
  bool plain = true;
  // An empty token list would count as plain and return below, so tokens[0] is there for the lines
  // that follow. A plain component keeps only its text.
  for (const PatternToken& t : tokens) plain = plain && t.kind == Kind::Char;
  if (plain) return component;
  component.kind = PatternComponent::Kind::Wildcard;
  component.matches_every_name = tokens.size() == 1 && tokens[0].kind == Kind::AnySequence;
  // Only a dot written as itself counts: "[.]x" and "?x" can match a dot too, but do not set this.
  component.leading_dot = tokens[0].kind == Kind::Char && tokens[0].ch == '.';
  component.tokens = std::move(tokens);
  return component;
}

}  // namespace

std::variant<CompiledPattern, PatternError> compile_pattern(std::string_view text) {
  {
    // The whole text is compiled first, and its tokens dropped, so that an error's position counts
    // from the start of the text: "a/b**" fails at 2, where the part "b**" alone would give 0.
    std::vector<PatternToken> whole;
    if (auto error = compile_tokens(decode(text), whole)) return *error;
  }
  CompiledPattern pattern;
  pattern.absolute = !text.empty() && text[0] == '/';
  std::size_t start = 0;
  // At start == size the last part is empty and skipped; start then becomes size + 1, which ends
  // the loop. An empty text thus gives no components.
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;  // "a//b" is "a/b"; a trailing "/" adds nothing
    std::vector<PatternToken> tokens;
    // A part can fail although the whole text compiled: "[a/b]" is one set as a whole, but is
    // split at its slash and leaves "[a" with no closing bracket.
    if (auto error = compile_tokens(decode(part), tokens)) return *error;
    PatternComponent component = compile_component(part, std::move(tokens));
    if (component.kind == PatternComponent::Kind::Recursive && !pattern.components.empty() &&
        pattern.components.back().kind == PatternComponent::Kind::Recursive) {
      continue;  // "**/**" is "**"
    }
    pattern.components.push_back(std::move(component));
  }
  return pattern;
}

bool match_tokens(const std::vector<PatternToken>& tokens, std::string_view name) {
  const std::u32string chars = decode(name);
  const std::size_t n = chars.size();
  const std::size_t count = tokens.size();
  // Greedy with a return to the last "*": no run of stars can make it
  // exponential, since only the latest "*" is ever retried.
  std::size_t t = 0;
  std::size_t c = 0;
  // The token count, which no token has as its index, means that no "*" has been met yet.
  std::size_t star = count;
  std::size_t star_c = 0;
  while (c < n) {
    if (t < count && tokens[t].kind == Kind::AnySequence) {
      star = t++;
      star_c = c;
    } else if (t < count && matches_one(tokens[t], chars[c])) {
      ++t;
      ++c;
    } else if (star != count) {
      // The last "*" takes one more character and matching resumes after it. For "*ab" on "aab",
      // the "b" fails at character 1, so the star takes the first "a" and "ab" is matched from 1.
      t = star + 1;
      c = ++star_c;
    } else {
      return false;
    }
  }
  while (t < count && tokens[t].kind == Kind::AnySequence) ++t;
  // With the name used up, stars left over match nothing, as in "a*" on "a"; any other token left
  // means no match.
  return t == count;
}

std::string render_pattern_error(const PatternError& error) {
  return "PatternError { pos: " + std::to_string(error.pos) + ", msg: " + render_quoted(error.msg) +
         " }";
}

bool holds_wildcards(std::string_view text) {
  return text.find_first_of("*?[") != std::string_view::npos;
}

// With no escape character, a wildcard is made literal as a set of one: "a[1]*" becomes
// "a[[]1][*]". A "]" outside a set stands for itself and needs no brackets.
std::string escape_wildcards(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '[' || c == '*' || c == '?') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace glyphmender
