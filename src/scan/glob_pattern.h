#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace glyphmender {

// An inclusive range of code points inside a [set]; a single member is a
// range of one. A reversed range matches nothing.
struct CharRange {
  char32_t first;
  char32_t last;
};

struct PatternToken {
  enum class Kind { Char, AnyChar, AnySequence, Set, Recursive };
  Kind kind = Kind::Char;
  char32_t ch = 0;             // Kind::Char
  bool negated = false;        // Kind::Set: [!...]
  std::vector<CharRange> set;  // Kind::Set
};

// One "/"-separated piece of a pattern.
struct PatternComponent {
  enum class Kind {
    Plain,      // no wildcard: looked up on disk, never compared with names
    Wildcard,   // matched against the names of a directory listing
    Recursive,  // "**": any number of directory levels, zero included
  };
  Kind kind = Kind::Plain;
  std::string text;                  // the component as written
  std::vector<PatternToken> tokens;  // Kind::Wildcard
  bool matches_every_name = false;   // tokens are a lone "*"
  bool leading_dot = false;          // starts with a literal ".": also tried
                                     // against "." and ".."
};

struct CompiledPattern {
  bool absolute = false;                     // the text began with "/"
  std::vector<PatternComponent> components;  // empty components dropped,
                                             // runs of "**" made one
};

// Why a pattern text was refused; `pos` counts characters from 0.
struct PatternError {
  std::size_t pos = 0;
  std::string_view msg;
};

inline constexpr std::string_view kInvalidRange = "invalid range pattern";
inline constexpr std::string_view kTooManyStars =
    "wildcards are either regular `*` or recursive `**`";
inline constexpr std::string_view kLoneRecursive =
    "recursive wildcards must form a single path component";

// Compiles a UTF-8 pattern text: first the whole text, then each component
// on its own (which refuses a set holding "/"). The first error wins.
std::variant<CompiledPattern, PatternError> compile_pattern(std::string_view text);

// True when `name` (valid UTF-8, no "/") matches the tokens, case-sensitively;
// wildcards match a leading "." too. Worst case length(name) x length(tokens).
bool match_tokens(const std::vector<PatternToken>& tokens, std::string_view name);

// Whether the text holds a character that may start a wildcard: * ? [
bool holds_wildcards(std::string_view text);

// The text written so that the pattern matches it literally: each [, * and
// ? wrapped as [[], [*], [?]. "[2023] Japan" -> "[[]2023] Japan".
std::string escape_wildcards(std::string_view text);

// PatternError { pos: 4, msg: "invalid range pattern" }
std::string render_pattern_error(const PatternError& error);

}  // namespace glyphmender
