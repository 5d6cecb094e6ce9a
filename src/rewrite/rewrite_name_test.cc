#include "rewrite/rewrite_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "rewrite/rule_tables.h"

namespace glyphmender {
namespace {

// Leaves all_extensions at its default, false, so a test of -E must set it afterwards.
NameRules settings(bool extensions, CharacterSet charset, bool replacement = false) {
  NameRules s;
  s.extensions = extensions;
  s.charset = charset;
  s.use_replacement_char = replacement;
  return s;
}

// One case of the rule table; name only labels the trace when the row fails.
struct Row {
  const char* name;
  std::string input;
  NameRules settings;
  std::string expected;
};

TEST(RewriteName, FollowsTheRuleTable) {
  const NameRules ext = settings(true, CharacterSet::Minimal);
  const NameRules no_ext = settings(false, CharacterSet::Minimal);
  const NameRules full = settings(false, CharacterSet::Full);
  const NameRules full_ext = settings(true, CharacterSet::Full);
  // Several rows depend on the order of steps. "p.jpg:large:x" must lose ":large" while its colon
  // is still a colon; only the second colon is left for its look-alike. "cat.jpg_large.jpg" first
  // becomes "cat.jpg.jpg", which the later doubling fix shortens. "cat.jpg.jpg.jpg" keeps a
  // doubling because replace_all resumes after its first hit, where only one ".jpg" is left.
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

TEST(RewriteName, MayRewriteIsFalseOnlyWhenNothingChanges) {
  NameRules all_extensions = settings(true, CharacterSet::Minimal);
  all_extensions.all_extensions = true;
  NameRules windows = settings(true, CharacterSet::Windows, true);
  windows.all_extensions = true;
  const NameRules all[] = {
      settings(true, CharacterSet::Minimal),
      settings(false, CharacterSet::Minimal),
      settings(true, CharacterSet::Full, true),
      settings(false, CharacterSet::Full),
      settings(true, CharacterSet::Windows),
      settings(false, CharacterSet::Windows, true),
      all_extensions,
      windows,
  };
  // Every name of up to four pieces that can make or break a pattern.
  const std::string pieces[] = {
      ".jpg", ".jpeg",  ".",     "jpg", ":large", "_small", "_",           "a",    "<",
      "?",    "*",      "\\",    "\"",  " ",      "C",      "on",          "\x01", "L",
      "PT1",  "orig",   "9x9",   "-",   "%3A",    "name=",  "format=png&", ".PNG", "LARGE",
      " (1)", "\uFE56", "%253A", "&",   "=",      ")"};
  std::vector<std::string> names = {""};
  for (int round = 0; round < 4; ++round) {
    const std::size_t count = names.size();
    for (std::size_t n = 0; n < count; ++n) {
      for (const std::string& piece : pieces) names.push_back(names[n] + piece);
    }
  }
  for (const NameRules& s : all) {
    for (const std::string& name : names) {
      if (!may_rewrite(name, s)) {
        ASSERT_EQ(rewrite_name_in_full(name, s), name) << name;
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

// Every mangled picture suffix, fixed with -E and left alone by -e; every
// near miss left alone by both; and the repeat until nothing changes.
TEST(RewriteName, AllExtensionsDropsEveryMangledSuffix) {
  NameRules e;
  NameRules all;
  all.all_extensions = true;
  struct Form {
    const char* input;
    const char* fixed;  // with -E
  };
  const Form forms[] = {
      // A separator and a size word, after each picture extension.
      {"a.jpg:orig", "a.jpg"},
      {"a.jpg_orig", "a.jpg"},
      {"a.jpg-orig", "a.jpg"},
      {"a.jpg%3Alarge", "a.jpg"},
      {"a.jpg%3alarge", "a.jpg"},
      {"a.jpg\u02D0large", "a.jpg"},
      {"a.jpg\uFFFDlarge", "a.jpg"},
      {"a.jpg:medium", "a.jpg"},
      {"a.jpg:thumb", "a.jpg"},
      {"a.jpeg:small", "a.jpeg"},
      {"a.png:large", "a.png"},
      {"a.png:orig", "a.png"},
      {"a.gif_orig", "a.gif"},
      {"a.webp-large", "a.webp"},
      {"a.JPG:large", "a.JPG"},
      {"a.Jpeg_orig", "a.Jpeg"},
      // Size words in any letter case; a colon encoded twice; a query's key
      // after an underscore.
      {"a.JPG:LARGE", "a.JPG"},
      {"a.JPEG:ORIG", "a.JPEG"},
      {"a.Jpg_Large", "a.Jpg"},
      {"a.PNG%3ALARGE", "a.PNG"},
      {"a.jpg:Large", "a.jpg"},
      {"a.jpg%253Alarge", "a.jpg"},
      {"a.jpg%253alarge", "a.jpg"},
      {"a.jpg_name=orig", "a.jpg"},
      // Sizes given as WIDTHxHEIGHT.
      {"a.jpg:4096x4096", "a.jpg"},
      {"a.jpg_900x900", "a.jpg"},
      {"a.png-1x2", "a.png"},
      // Queries, "?" or its look-alike.
      {"a.jpg?name=orig", "a.jpg"},
      {"a.jpg\uFE56name=orig", "a.jpg"},
      {"a.png?name=360x360", "a.png"},
      {"a?format=png&name=orig", "a.png"},
      {"a\uFE56format=jpg&name=large", "a.jpg"},
      {"a.jpg?format=png&name=small", "a.png"},
      {"EabC12?format=JPG&name=4096x4096", "EabC12.JPG"},
      // A query's pairs in any order, some of them missing, unknown keys
      // dropped with it.
      {"a?name=large&format=jpg", "a.jpg"},
      {"a?name=orig&format=jpg", "a.jpg"},
      {"a?format=jpg", "a.jpg"},
      {"a\uFE56format=png", "a.png"},
      {"a?format=jpg&name=large&tag=12", "a.jpg"},
      {"a.jpg?tag=12&name=LARGE", "a.jpg"},
      // A browser's counter after the suffix moves before the extension.
      {"a.jpg_large (1)", "a (1).jpg"},
      {"a.jpg:orig (12)", "a (12).jpg"},
      {"a.jpg?name=orig (2)", "a (2).jpg"},
      {"a.jpg_large (1) (2)", "a (1) (2).jpg"},
      // A size tail inside a doubled extension.
      {"a.jpg_orig.jpg", "a.jpg"},
      {"a.jpg%3Aorig.jpg", "a.jpg"},
      {"a.png:large.png", "a.png"},
      {"a.PNG:large.png", "a.PNG"},
      {"a.jpeg_orig.jpg", "a.jpg"},
      // Repeated until nothing changes.
      {"cat.jpg.jpg.jpg", "cat.jpg"},
      {"meme.jpg_large.jpg", "meme.jpg"},
      {"a.jpg_large.jpg:orig", "a.jpg"},
      {"a.png:orig:large", "a.png:orig:large"},  // no extension before ":large"
      {"a.jpeg.jpg.jpg?name=orig", "a.jpg"},
      // Anything else after the extension is left alone.
      {"notes.jpg_backup", "notes.jpg_backup"},
      {"a.png-old", "a.png-old"},
      {"a.png:larger", "a.png:larger"},
      {"a.jpgx:large", "a.jpgx:large"},
      {"a.bmp:large", "a.bmp:large"},
      {"a.jpg:123456x1", "a.jpg:123456x1"},
      {"a.jpg:x900", "a.jpg:x900"},
      {"a.jpg;large", "a.jpg;large"},
      {"a.jpg?format=heic&name=orig", "a.jpg?format=heic&name=orig"},
      {"?format=png&name=orig", "?format=png&name=orig"},
      {"a?name=orig", "a?name=orig"},
      {"a:large", "a:large"},
      // Near misses of the forms above: each stays as it is.
      {"a.jpg:LARGER", "a.jpg:LARGER"},
      {"a.jpg%2553Alarge", "a.jpg%2553Alarge"},
      {"a.jpg_nam=orig", "a.jpg_nam=orig"},
      {"a.jpg?tag=12", "a.jpg?tag=12"},
      {"a.jpg?name=larger", "a.jpg?name=larger"},
      {"a.jpg?format=jpg&name=x", "a.jpg?format=jpg&name=x"},
      {"a.jpg?name", "a.jpg?name"},
      {"a.jpg?=orig", "a.jpg?=orig"},
      {"a.jpg?name=orig&", "a.jpg?name=orig&"},
      {"a?tag=1&format=", "a?tag=1&format="},
      {"a.jpg (1)", "a.jpg (1)"},
      {"a.jpg_orig (x)", "a.jpg_orig (x)"},
      {"a.jpg_orig(1)", "a.jpg_orig(1)"},
      {"a.jpg_orig.png", "a.jpg_orig.png"},
      {"a.jpg_900x900.jpg", "a.jpg_900x900.jpg"},
      {"a.jpg_backup.jpg", "a.jpg_backup.jpg"},
      {"a_orig.jpg", "a_orig.jpg"},
      {"jpg:large", "jpg:large"},
      {"large", "large"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.input);
    EXPECT_EQ(fix_all_extensions(form.input), form.fixed);
    EXPECT_EQ(rewrite_name(form.input, all),
              replace_reserved(form.fixed, CharacterSet::Minimal, false));
    // -e keeps its eight steps and nothing more.
    EXPECT_EQ(rewrite_name(form.input, e),
              replace_reserved(fix_extensions(form.input), CharacterSet::Minimal, false));
  }
}

// A name that ends in counter after counter costs its fix once, not once
// for each way of taking them off: forty used to take 2^40 fixes.
TEST(RewriteName, ManyCountersAreTakenOffAtOnce) {
  std::string counters;
  for (int i = 0; i < 40; ++i) counters += " (0)";
  EXPECT_EQ(fix_all_extensions("a.jpg_large" + counters), "a" + counters + ".jpg");
  EXPECT_EQ(fix_all_extensions("a.jpg" + counters), "a.jpg" + counters);
  NameRules all;
  all.all_extensions = true;
  EXPECT_EQ(rewrite_name("b.png" + counters, all), "b.png" + counters);
  EXPECT_EQ(rewrite_name("b.png:orig" + counters, all), "b" + counters + ".png");
}

TEST(ReplaceAll, NeverRescansReplacedText) {
  // Hits at 0 and 2 give one "a" each; searching the result again would shrink it to "a".
  EXPECT_EQ(replace_all("aaaa", "aa", "a"), "aa");
  // An empty pattern matches at every position without moving forward, so replace_all skips its
  // loop and copies the text.
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
  EXPECT_EQ(replace_all("", "a", "b"), "");
  EXPECT_EQ(replace_all("xax", "a", "aa"), "xaax");
  EXPECT_EQ(replace_all("a.jpg.jpg.jpg", ".jpg.jpg", ".jpg"), "a.jpg.jpg");
}

TEST(RewriteName, KeepsNamesSafe) {
  // Never adds a separator and never empties a non-empty name.
  const NameRules s = settings(true, CharacterSet::Full, true);
  // The first two names are a bare pattern with no stem, where a fix that dropped too much would
  // leave nothing.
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
  // The look-alikes are spelled as UTF-8 bytes: "\xEF\xB9\xA4" is U+FE64.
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
    // Letters on both sides and no dot keep extension patterns out, so the verdict rests on this
    // one character.
    const std::string name = std::string("x") + m.reserved + "y";
    SCOPED_TRACE(name);
    for (const bool ext : {false, true}) {
      for (const bool replacement : {false, true}) {
        const std::string replaced =
            std::string("x") + (replacement ? "\xEF\xBF\xBD" : m.homoglyph) + "y";
        const NameRules full = settings(ext, CharacterSet::Full, replacement);
        const NameRules minimal = settings(ext, CharacterSet::Minimal, replacement);
        EXPECT_EQ(rewrite_name(name, full), replaced);
        EXPECT_TRUE(may_rewrite(name, full));
        EXPECT_EQ(rewrite_name(name, minimal), m.minimal ? replaced : name);
        // Equality checks both directions: "x*y" must be passed over under Minimal, not merely
        // come out unchanged.
        EXPECT_EQ(may_rewrite(name, minimal), m.minimal);
      }
    }
  }
}

// Each extension fix alone at the end of a name, and where it stands alone.
TEST(RewriteName, EveryExtensionFixAloneInAName) {
  // In a doubled extension the last one wins: ".jpeg.jpg" gives ".jpg", ".jpg.jpeg" gives ".jpeg".
  const std::pair<const char*, const char*> fixes[] = {
      {".jpg:large", ".jpg"},  {".jpg_large", ".jpg"}, {".jpg:small", ".jpg"},
      {".jpg_small", ".jpg"},  {".jpeg.jpg", ".jpg"},  {".jpg.jpg", ".jpg"},
      {".jpeg.jpeg", ".jpeg"}, {".jpg.jpeg", ".jpeg"},
  };
  const NameRules ext = settings(true, CharacterSet::Full);
  for (const auto& [pattern, replacement] : fixes) {
    // With the empty stem the pattern starts at the name's first byte, an edge a scan could miss.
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
