#pragma once

// The tables every name rule and its fast filter are read from: a row here
// is the rule. What the filter assumes of them is checked when this header
// compiles.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace glyphmender::rules {

struct Substitution {
  std::string_view pattern;
  std::string_view replacement;
};

// Twitter's picture suffixes, fixed in this order:
// "a.jpg_large.jpg" -> "a.jpg.jpg" (row 2) -> "a.jpg" (row 6).
inline constexpr std::array<Substitution, 8> kExtensionFixes = {{
    {".jpg:large", ".jpg"},
    {".jpg_large", ".jpg"},
    {".jpg:small", ".jpg"},
    {".jpg_small", ".jpg"},
    {".jpeg.jpg", ".jpg"},
    {".jpg.jpg", ".jpg"},
    {".jpeg.jpeg", ".jpeg"},
    {".jpg.jpeg", ".jpeg"},
}};

// Every mangled picture suffix (-E): a name that ends in ".EXT" and then one
// of these tails becomes the name up to and including ".EXT". Each row is
// what the tail starts with and what must follow it to the name's end:
//   Size   a size word (in any letter case) or WxH:  "a.jpg:orig" -> "a.jpg"
//   Query  "KEY=VALUE" pairs joined by "&", in any order, of which "name="
//          a size or "format=" an extension is one: "a.jpg?name=orig" ->
//          "a.jpg", "a?format=png&name=orig" -> "a.png", where the format
//          decides the extension (".EXT" may then be missing); other keys
//          are dropped with them
// Anything else after ".EXT" leaves the name as it is. Either may stand
// before a picture extension that repeats ".EXT" ("a.png:large.png" ->
// "a.png") or before a browser's counter, which moves before ".EXT"
// ("a.jpg_large (1)" -> "a (1).jpg").
enum class TailRest : std::uint8_t { Size, Query };
struct TailForm {
  std::string_view start;
  TailRest rest;
};
inline constexpr std::array<TailForm, 12> kTailForms = {{
    {":", TailRest::Size},        // a.jpg:large
    {"\u02D0", TailRest::Size},   // a.jpgːlarge: a colon made a look-alike by a run without -e
    {"\uFFFD", TailRest::Size},   // a.jpg�large: the same, by -r
    {"_", TailRest::Size},        // a.jpg_orig
    {"-", TailRest::Size},        // a.jpg-orig
    {"%3A", TailRest::Size},      // a.jpg%3Alarge
    {"%3a", TailRest::Size},      //
    {"%253A", TailRest::Size},    // a.jpg%253Alarge: the colon encoded twice
    {"%253a", TailRest::Size},    //
    {"_name=", TailRest::Size},   // a.jpg_name=orig
    {"?", TailRest::Query},       // a.jpg?name=orig, a?format=jpg&name=large
    {"\uFE56", TailRest::Query},  // a.jpg﹖name=orig: "?" made a look-alike
}};
// A query's keys and what joins its pairs.
inline constexpr std::string_view kQueryName = "name";
inline constexpr std::string_view kQueryFormat = "format";
inline constexpr char kQueryJoin = '&';
inline constexpr char kQueryEquals = '=';
// The picture extensions a tail may follow, and the formats a query names,
// in any letter case (kept as it is).
inline constexpr std::array<std::string_view, 5> kPictureExtensions = {"jpg", "jpeg", "png", "gif",
                                                                       "webp"};
// The sizes Twitter's pictures come in, besides WIDTHxHEIGHT (900x900).
inline constexpr std::array<std::string_view, 5> kSizeWords = {"orig", "large", "medium", "small",
                                                               "thumb"};

// What the tail filter assumes of these: every tail ends in a size, so in an
// ASCII letter or digit, and every size word is lower-case ASCII letters.
constexpr bool size_words_are_lower_ascii() {
  for (const std::string_view word : kSizeWords) {
    if (word.empty()) return false;
    for (const char c : word) {
      if (c < 'a' || c > 'z') return false;
    }
  }
  return true;
}
static_assert(size_words_are_lower_ascii());
constexpr bool extensions_are_lower_ascii() {
  for (const std::string_view ext : kPictureExtensions) {
    if (ext.empty()) return false;
    for (const char c : ext) {
      if (c < 'a' || c > 'z') return false;
    }
  }
  return true;
}
static_assert(extensions_are_lower_ascii());
constexpr bool tail_forms_start() {
  for (const TailForm& form : kTailForms) {
    if (form.start.empty()) return false;
  }
  return true;
}
static_assert(tail_forms_start());

// Each reserved character with its look-alike.
struct LookAlike {
  char reserved;
  std::string_view homoglyph;
};
inline constexpr std::array<LookAlike, 9> kLookAlikes = {{
    {'<', "\uFE64"},   // SMALL LESS-THAN SIGN
    {'>', "\uFE65"},   // SMALL GREATER-THAN SIGN
    {':', "\u02D0"},   // MODIFIER LETTER TRIANGULAR COLON
    {'"', "\u201C"},   // LEFT DOUBLE QUOTATION MARK
    {'/', "\u2044"},   // FRACTION SLASH
    {'\\', "\u2216"},  // SET MINUS
    {'|', "\u2F01"},   // KANGXI RADICAL LINE
    {'?', "\uFE56"},   // SMALL QUESTION MARK
    {'*', "\uFE61"},   // SMALL ASTERISK
}};

// The members of each set, in the order their substitutions run. The
// Windows set is the full one followed by the control characters U+0001 to
// U+001F, each replaced by its Control Picture (U+2401 to U+241F).
inline constexpr char kFullMembers[] = "<>:\"/\\|?*";  // what Windows reserves
inline constexpr char kMinimalMembers[] = ":?|/";      // a minimal set
inline constexpr char kWindowsMembers[] =
    "<>:\"/\\|?*\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14"
    "\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F";

inline constexpr std::string_view kReplacementChar = "\uFFFD";

// The Control Pictures, U+2400 + c: E2 90 80+c in UTF-8, c below 0x20.
inline constexpr std::array<char[4], 32> kControlPictures = [] {
  std::array<char[4], 32> pictures{};
  for (std::size_t c = 0; c < 32; ++c) {
    pictures[c][0] = '\xE2';
    pictures[c][1] = '\x90';
    pictures[c][2] = static_cast<char>(0x80 + c);
    pictures[c][3] = '\0';
  }
  return pictures;
}();

// The look-alike of a member: its homoglyph, or its Control Picture.
constexpr std::string_view look_alike_of(char member) {
  const auto byte = static_cast<unsigned char>(member);
  if (byte > 0 && byte < 0x20) return {kControlPictures[byte], 3};
  for (const LookAlike& l : kLookAlikes) {
    if (l.reserved == member) return l.homoglyph;
  }
  return {};
}

// Every member of every set has a look-alike.
template <std::size_t N>
constexpr bool all_have_look_alikes(const char (&members)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (look_alike_of(members[i]).empty()) return false;
  }
  return true;
}
static_assert(all_have_look_alikes(kFullMembers) && all_have_look_alikes(kMinimalMembers) &&
              all_have_look_alikes(kWindowsMembers));
static_assert(sizeof kWindowsMembers == sizeof kFullMembers + 31);

// What the extension filter assumes of the patterns: they all start with
// one byte, so one comparison finds where a pattern may start; and none is
// shorter than a word, so in a name shorter than sixteen bytes every start
// lies in its first eight bytes.
inline constexpr char kPatternStart = kExtensionFixes[0].pattern[0];
constexpr std::size_t shortest_extension_pattern() {
  std::size_t shortest = kExtensionFixes[0].pattern.size();
  for (const Substitution& s : kExtensionFixes) {
    if (s.pattern.size() < shortest) shortest = s.pattern.size();
  }
  return shortest;
}
inline constexpr std::size_t kShortestExtensionPattern = shortest_extension_pattern();
constexpr bool all_start_alike() {
  for (const Substitution& s : kExtensionFixes) {
    if (s.pattern[0] != kPatternStart) return false;
  }
  return true;
}
static_assert(all_start_alike());
static_assert(kShortestExtensionPattern >= 8);

}  // namespace glyphmender::rules
