// The name rules: Twitter extension fixes first, then the reserved-character
// substitutions of the chosen set, all through one substitution primitive.

#include "rewrite/rewrite_name.h"

#include <array>

namespace glyphmender {

namespace {

struct Substitution {
  std::string_view pattern;
  std::string_view replacement;
};

// Order matters: "a.jpg_large.jpg" -> "a.jpg.jpg" (row 2) -> "a.jpg" (row 6).
constexpr std::array<Substitution, 8> kExtensionFixes = {{
    {".jpg:large", ".jpg"},
    {".jpg_large", ".jpg"},
    {".jpg:small", ".jpg"},
    {".jpg_small", ".jpg"},
    {".jpeg.jpg", ".jpg"},
    {".jpg.jpg", ".jpg"},
    {".jpeg.jpeg", ".jpeg"},
    {".jpg.jpeg", ".jpeg"},
}};

// Each reserved character with its look-alike, in the order of the full set.
constexpr std::array<Substitution, 9> kFullSet = {{
    {"<", "\uFE64"},   // SMALL LESS-THAN SIGN
    {">", "\uFE65"},   // SMALL GREATER-THAN SIGN
    {":", "\u02D0"},   // MODIFIER LETTER TRIANGULAR COLON
    {"\"", "\u201C"},  // LEFT DOUBLE QUOTATION MARK
    {"/", "\u2044"},   // FRACTION SLASH
    {"\\", "\u2216"},  // SET MINUS
    {"|", "\u2F01"},   // KANGXI RADICAL LINE
    {"?", "\uFE56"},   // SMALL QUESTION MARK
    {"*", "\uFE61"},   // SMALL ASTERISK
}};

constexpr std::array<Substitution, 4> kMinimalSet = {{
    {":", "\u02D0"},
    {"?", "\uFE56"},
    {"|", "\u2F01"},
    {"/", "\u2044"},
}};

constexpr std::string_view kReplacementChar = "\uFFFD";

template <std::size_t N>
std::string substitute_set(std::string_view name,
                           const std::array<Substitution, N>& set,
                           bool use_replacement_char) {
  std::string out(name);
  for (const Substitution& s : set) {
    if (out.find(s.pattern) == std::string::npos) continue;
    out = replace_all(out, s.pattern,
                      use_replacement_char ? kReplacementChar : s.replacement);
  }
  return out;
}

// Whether an extension pattern starts at `i` (a "."): each begins with
// ".jpg" and one of ":_." or with ".jpeg.".
bool extension_pattern_at(std::string_view name, std::size_t i) {
  const std::string_view rest = name.substr(i);
  if (rest.size() >= 5 && rest.starts_with(".jpg")) {
    const char next = rest[4];
    return next == ':' || next == '_' || next == '.';
  }
  return rest.starts_with(".jpeg.");
}

bool may_need_extension_fix(std::string_view name) {
  for (std::size_t i = name.find('.'); i != std::string_view::npos; i = name.find('.', i + 1)) {
    if (extension_pattern_at(name, i)) return true;
  }
  return false;
}

// Bytes that can start a change: the reserved characters of a set, and "."
// for the extension patterns.
struct TriggerTable {
  bool byte[256] = {};
  constexpr explicit TriggerTable(std::string_view bytes) {
    for (char c : bytes) byte[static_cast<unsigned char>(c)] = true;
    byte[static_cast<unsigned char>('.')] = true;
  }
};

constexpr TriggerTable kFullTriggers("<>:\"/\\|?*");
constexpr TriggerTable kMinimalTriggers(":?|/");

}  // namespace

std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (!pattern.empty()) {
    const std::size_t hit = text.find(pattern, from);
    if (hit == std::string_view::npos) break;
    out.append(text, from, hit - from);
    out.append(replacement);
    from = hit + pattern.size();
  }
  out.append(text, from);
  return out;
}

std::string fix_extensions(std::string_view name) {
  std::string out(name);
  if (!may_need_extension_fix(name)) return out;
  for (const Substitution& s : kExtensionFixes) {
    if (out.find(s.pattern) == std::string::npos) continue;
    out = replace_all(out, s.pattern, s.replacement);
  }
  return out;
}

std::string replace_reserved(std::string_view name, CharacterSet charset,
                             bool use_replacement_char) {
  if (charset == CharacterSet::Full) {
    return substitute_set(name, kFullSet, use_replacement_char);
  }
  return substitute_set(name, kMinimalSet, use_replacement_char);
}

bool may_rewrite(std::string_view name, const RunSettings& settings) {
  // One pass over the bytes: almost every name holds no trigger at all.
  const TriggerTable& triggers =
      settings.charset == CharacterSet::Full ? kFullTriggers : kMinimalTriggers;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!triggers.byte[static_cast<unsigned char>(c)]) continue;
    if (c != '.') return true;
    if (settings.extensions && extension_pattern_at(name, i)) return true;
  }
  return false;
}

std::string rewrite_name(std::string_view name, const RunSettings& settings) {
  if (!may_rewrite(name, settings)) return std::string(name);
  std::string fixed =
      settings.extensions ? fix_extensions(name) : std::string(name);
  return replace_reserved(fixed, settings.charset,
                          settings.use_replacement_char);
}

}  // namespace glyphmender
