#include "rewrite/rewrite_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "frame/utf8.h"
#include "rewrite/rule_tables.h"

namespace glyphmender {
namespace {

RunSettings settings(bool extensions, CharacterSet charset, bool replacement = false) {
  RunSettings s;
  s.extensions = extensions;
  s.charset = charset;
  s.use_replacement_char = replacement;
  return s;
}

struct Row {
  const char* name;
  std::string input;
  RunSettings settings;
  std::string expected;
};

TEST(RewriteName, FollowsTheRuleTable) {
  const RunSettings ext = settings(true, CharacterSet::Minimal);
  const RunSettings no_ext = settings(false, CharacterSet::Minimal);
  const RunSettings full = settings(false, CharacterSet::Full);
  const RunSettings full_ext = settings(true, CharacterSet::Full);
  const Row rows[] = {
      {"large suffix", "cat.jpg:large", ext, "cat.jpg"},
      {"colon kept without ext", "cat.jpg:large", no_ext, "cat.jpg\u02D0large"},
      {"underscore then doubling", "cat.jpg_large.jpg", ext, "cat.jpg"},
      {"small suffixes", "a.jpg:small b.jpg_small", ext, "a.jpg b.jpg"},
      {"tripled keeps one doubling", "cat.jpg.jpg.jpg", ext, "cat.jpg.jpg"},
      {"jpeg.jpg", "cat.jpeg.jpg", ext, "cat.jpg"},
      {"jpg.jpeg", "cat.jpg.jpeg", ext, "cat.jpeg"},
      {"jpeg.jpeg", "cat.jpeg.jpeg", ext, "cat.jpeg"},
      {"case-sensitive", "cat.JPG:large", ext, "cat.JPG\u02D0large"},
      {"anywhere in the name", "a.jpg:large b.jpg:small", ext, "a.jpg b.jpg"},
      {"full set", "a<b>c", full, "a\uFE64b\uFE65c"},
      {"minimal leaves angles", "a<b>c", no_ext, "a<b>c"},
      {"minimal replacement char", "a:b?c|d", settings(false, CharacterSet::Minimal, true),
       "a\uFFFDb\uFFFDc\uFFFDd"},
      {"directory colon", "s:d", ext, "s\u02D0d"},
      {"question mark", "x?.png", ext, "x\uFE56.png"},
      {"all nine homoglyphs", "<>:\"\\|?*", full,
       "\uFE64\uFE65\u02D0\u201C\u2216\u2F01\uFE56\uFE61"},
      {"full with U+FFFD", "<>\"*", settings(false, CharacterSet::Full, true),
       "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"minimal leaves quote, backslash, star", "a\"b\\c*", ext, "a\"b\\c*"},
      {"suffix colon goes before the colon rule", "p.jpg:large:x", full_ext, "p.jpg\u02D0x"},
      {"extensions off leaves doubling", "a.jpg.jpg", no_ext, "a.jpg.jpg"},
      {"nothing to do", "plain name.png", full_ext, "plain name.png"},
      {"empty name", "", full_ext, ""},
      {"invalid UTF-8 passes through", "\xFF:\xFE", ext, "\xFF\u02D0\xFE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(rewrite_name(row.input, row.settings), row.expected);
  }
}

// The Windows set: the nine, control characters, a trailing dot or space,
// device names; extension fixes first, the two last steps last.
TEST(RewriteName, WindowsRules) {
  const RunSettings w = settings(false, CharacterSet::Windows);
  const RunSettings we = settings(true, CharacterSet::Windows);
  const RunSettings wr = settings(false, CharacterSet::Windows, true);
  const Row rows[] = {
      {"the nine", "<>:\"\\|?*", w, "\uFE64\uFE65\u02D0\u201C\u2216\u2F01\uFE56\uFE61"},
      {"a control character",
       "a\x01"
       "b\x1F",
       w,
       "a\u2401"
       "b\u241F"},
      {"tab and line feed", "a\tb\n", w, "a\u2409b\u240A"},
      {"controls with U+FFFD",
       "a\x02"
       "b",
       wr,
       "a\uFFFD"
       "b"},
      {"trailing dot", "a.", w, "a\uFE52"},
      {"trailing space", "a ", w, "a\u2420"},
      {"only the last dot", "a..", w, "a.\uFE52"},
      {"dot then space", "a. ", w, "a.\u2420"},
      {"a lone dot", ".", w, "\uFE52"},
      {"trailing dot with U+FFFD", "a.", wr, "a\uFFFD"},
      {"inner dots and spaces stay", "a. b.c", w, "a. b.c"},
      {"device", "con", w, "co\uFF4E"},
      {"device with extension", "con.jpg", w, "co\uFF4E.jpg"},
      {"device upper case", "LPT1", w, "LPT\uFF11"},
      {"device mixed case", "Nul.tar.gz", w, "Nu\uFF4C.tar.gz"},
      {"device with spaces before the dot", "Aux  .txt", w, "Au\uFF58  .txt"},
      {"device superscript", "com\u00B9.png", w, "com\uFF11.png"},
      {"device superscript three", "LPT\u00B3", w, "LPT\uFF13"},
      {"device with a dollar", "conin$", w, "conin\uFF04"},
      {"device CONOUT$", "CONOUT$.log", w, "CONOUT\uFF04.log"},
      {"device COM0", "com0", w, "com\uFF10"},
      {"device with U+FFFD", "prn.txt", wr, "pr\uFFFD.txt"},
      {"device and trailing dot", "con..", w, "co\uFF4E.\uFE52"},
      {"device with trailing space", "nul ", w, "nul\u2420"},
      {"not a device: COM10", "COM10", w, "COM10"},
      {"not a device: CONSOLE", "CONSOLE.txt", w, "CONSOLE.txt"},
      {"not a device: xCON", "xCON", w, "xCON"},
      {"not a device: con_", "con_", w, "con_"},
      {"not a device: COM", "COM.txt", w, "COM.txt"},
      {"not a device: a colon in the stem", "con:.jpg", w, "con\u02D0.jpg"},
      {"extension fix first", "CON.jpg:large", we, "CO\uFF2E.jpg"},
      {"no extension fix without -e", "cat.jpg:large", w, "cat.jpg\u02D0large"},
      {"fix, then trailing dot", "x.jpg_large.", we, "x.jpg\uFE52"},
      {"nothing to do", "holiday 2019.png", we, "holiday 2019.png"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(rewrite_name(row.input, row.settings), row.expected);
    EXPECT_EQ(may_rewrite(row.input, row.settings), row.expected != row.input);
  }
}

// Every device name, in upper, lower and mixed case, alone, with an
// extension and with spaces before it.
TEST(RewriteName, EveryDeviceName) {
  const char* devices[] = {"CON",  "PRN",  "AUX",  "NUL",    "COM0",   "COM1", "COM2",
                           "COM3", "COM4", "COM5", "COM6",   "COM7",   "COM8", "COM9",
                           "LPT0", "LPT1", "LPT2", "LPT3",   "LPT4",   "LPT5", "LPT6",
                           "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"};
  const RunSettings w = settings(false, CharacterSet::Windows);
  for (const std::string device : devices) {
    std::string lower = device;
    std::string mixed = device;
    for (std::size_t i = 0; i < device.size(); ++i) {
      lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(device[i])));
      if (i % 2 == 1) mixed[i] = lower[i];
    }
    for (const std::string& stem : {device, lower, mixed}) {
      const char last = stem.back();
      std::string wide;
      append_utf8(wide, 0xFF01u + static_cast<unsigned char>(last) - 0x21u);
      const std::string mended = stem.substr(0, stem.size() - 1) + wide;
      for (const std::string& rest : {std::string(), std::string(".jpg"), std::string("  .a.b")}) {
        SCOPED_TRACE(stem + rest);
        EXPECT_EQ(rewrite_name(stem + rest, w), mended + rest);
        EXPECT_TRUE(may_rewrite(stem + rest, w));
      }
    }
  }
}

TEST(RewriteName, MayRewriteIsFalseOnlyWhenNothingChanges) {
  const RunSettings all[] = {
      settings(true, CharacterSet::Minimal),    settings(false, CharacterSet::Minimal),
      settings(true, CharacterSet::Full, true), settings(false, CharacterSet::Full),
      settings(true, CharacterSet::Windows),    settings(false, CharacterSet::Windows, true),
  };
  // Every name of up to four pieces that can make or break a pattern.
  const std::string pieces[] = {".jpg", ".jpeg", ".",    "jpg", ":large", "_small", "_",
                                "a",    "<",     "?",    "*",   "\\",     "\"",     " ",
                                "C",    "on",    "\x01", "L",   "PT1"};
  std::vector<std::string> names = {""};
  for (int round = 0; round < 4; ++round) {
    const std::size_t count = names.size();
    for (std::size_t n = 0; n < count; ++n) {
      for (const std::string& piece : pieces) names.push_back(names[n] + piece);
    }
  }
  for (const RunSettings& s : all) {
    for (const std::string& name : names) {
      if (!may_rewrite(name, s)) {
        ASSERT_EQ(rewrite_name(name, s), name) << name;
      }
    }
  }
  EXPECT_FALSE(may_rewrite("holiday.png", all[0]));
  EXPECT_FALSE(may_rewrite("x.jpg", all[0]));
  EXPECT_FALSE(may_rewrite("x.jpeg", all[0]));
  EXPECT_TRUE(may_rewrite("x.jpg_small", all[0]));
  EXPECT_TRUE(may_rewrite("x.jpeg.jpg", all[0]));
  EXPECT_FALSE(may_rewrite("x.jpg.jpg", all[1]));
  EXPECT_TRUE(may_rewrite("a*b", all[3]));
  EXPECT_FALSE(may_rewrite("a*b", all[1]));
}

// The filter reads names in words and chunks: every length and every
// position of each member of each set and of each extension pattern, across
// each word and chunk edge, straight from the rule tables.
TEST(RewriteName, MayRewriteFindsAMemberOrPatternAtEveryPosition) {
  struct Set {
    CharacterSet charset;
    std::string_view members;
  };
  const Set sets[] = {
      {CharacterSet::Full, rules::kFullMembers},
      {CharacterSet::Minimal, rules::kMinimalMembers},
      {CharacterSet::Windows, rules::kWindowsMembers},
  };
  const std::string all_members = rules::kWindowsMembers;
  for (std::size_t length = 0; length <= 40; ++length) {
    // "b" names no device and ends in no dot or space.
    const std::string plain(length, 'b');
    for (const Set& set : sets) {
      const RunSettings with_fixes = settings(true, set.charset);
      const RunSettings without = settings(false, set.charset);
      EXPECT_FALSE(may_rewrite(plain, with_fixes)) << length;
      for (std::size_t at = 0; at < length; ++at) {
        for (const char member : all_members) {
          std::string name = plain;
          name[at] = member;
          const bool in_set = set.members.find(member) != std::string_view::npos;
          ASSERT_EQ(may_rewrite(name, without), in_set) << name << " at " << at;
          ASSERT_EQ(rewrite_name(name, without) != name, in_set) << name;
        }
      }
      for (const rules::Substitution& fix : rules::kExtensionFixes) {
        for (std::size_t at = 0; at + fix.pattern.size() <= length; ++at) {
          std::string name = plain;
          name.replace(at, fix.pattern.size(), fix.pattern);
          // Patterns with a colon are members' business too.
          if (name.find(':') != std::string::npos) continue;
          ASSERT_TRUE(may_rewrite(name, with_fixes)) << name;
          ASSERT_FALSE(may_rewrite(name, without)) << name;
          name.back() = name.back() == 'x' ? 'y' : 'x';  // the pattern broken
          if (at + fix.pattern.size() == length) {
            ASSERT_EQ(may_rewrite(name, with_fixes), rewrite_name(name, with_fixes) != name)
                << name;
          }
        }
      }
    }
  }
}

TEST(ReplaceAll, NeverRescansReplacedText) {
  EXPECT_EQ(replace_all("aaaa", "aa", "a"), "aa");
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
  EXPECT_EQ(replace_all("", "a", "b"), "");
  EXPECT_EQ(replace_all("xax", "a", "aa"), "xaax");
  EXPECT_EQ(replace_all("a.jpg.jpg.jpg", ".jpg.jpg", ".jpg"), "a.jpg.jpg");
}

TEST(RewriteName, KeepsNamesSafe) {
  // Never adds a separator and never empties a non-empty name.
  const RunSettings s = settings(true, CharacterSet::Full, true);
  for (const char* name : {".jpg:large", ".jpeg.jpeg", "/", ":", "a/b"}) {
    const std::string out = rewrite_name(name, s);
    EXPECT_FALSE(out.empty()) << name;
    EXPECT_EQ(out.find('/'), std::string::npos) << name;
    EXPECT_TRUE(is_valid_utf8(out)) << name;
  }
}

}  // namespace
}  // namespace glyphmender

namespace glyphmender {
namespace {

// Each reserved character alone in a name, as the rules say, so that a set
// or a filter that misses one member cannot pass.
TEST(RewriteName, EveryMemberOfEachSetAloneInAName) {
  struct Member {
    char reserved;
    const char* homoglyph;
    bool minimal;
  };
  const Member members[] = {
      {'<', "\xEF\xB9\xA4", false}, {'>', "\xEF\xB9\xA5", false}, {':', "\xCB\x90", true},
      {'"', "\xE2\x80\x9C", false}, {'/', "\xE2\x81\x84", true},  {'\\', "\xE2\x88\x96", false},
      {'|', "\xE2\xBC\x81", true},  {'?', "\xEF\xB9\x96", true},  {'*', "\xEF\xB9\xA1", false},
  };
  for (const Member& m : members) {
    const std::string name = std::string("x") + m.reserved + "y";
    SCOPED_TRACE(name);
    for (const bool ext : {false, true}) {
      for (const bool replacement : {false, true}) {
        const std::string replaced =
            std::string("x") + (replacement ? "\xEF\xBF\xBD" : m.homoglyph) + "y";
        const RunSettings full = settings(ext, CharacterSet::Full, replacement);
        const RunSettings minimal = settings(ext, CharacterSet::Minimal, replacement);
        EXPECT_EQ(rewrite_name(name, full), replaced);
        EXPECT_TRUE(may_rewrite(name, full));
        EXPECT_EQ(rewrite_name(name, minimal), m.minimal ? replaced : name);
        EXPECT_EQ(may_rewrite(name, minimal), m.minimal);
      }
    }
  }
}

// Each extension fix alone at the end of a name, and where it stands alone.
TEST(RewriteName, EveryExtensionFixAloneInAName) {
  const std::pair<const char*, const char*> fixes[] = {
      {".jpg:large", ".jpg"},  {".jpg_large", ".jpg"}, {".jpg:small", ".jpg"},
      {".jpg_small", ".jpg"},  {".jpeg.jpg", ".jpg"},  {".jpg.jpg", ".jpg"},
      {".jpeg.jpeg", ".jpeg"}, {".jpg.jpeg", ".jpeg"},
  };
  const RunSettings ext = settings(true, CharacterSet::Full);
  for (const auto& [pattern, replacement] : fixes) {
    for (const std::string& stem : {std::string("a"), std::string("")}) {
      const std::string name = stem + pattern;
      SCOPED_TRACE(name);
      EXPECT_EQ(rewrite_name(name, ext), stem + replacement);
      EXPECT_TRUE(may_rewrite(name, ext));
      // With extension fixing off, a fix without a colon changes nothing.
      if (std::string(pattern).find(':') == std::string::npos) {
        EXPECT_EQ(rewrite_name(name, settings(false, CharacterSet::Full)), name);
      }
    }
  }
}

}  // namespace
}  // namespace glyphmender
