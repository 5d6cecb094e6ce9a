#include "rewrite/windows_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace glyphmender {
namespace {

// Pairs the volumes keep apart, which a fold by Unicode's uppercase joins,
// and pairs they take for one name; both ways round.
TEST(WindowsCase, FoldsAsEachVolumesOwnTable) {
  struct Row {
    const char* name;
    std::string a;
    std::string b;
    bool one_on_ntfs;
    bool one_on_exfat;
  };
  const Row rows[] = {
      {"ASCII", "a.jpg", "A.JPG", true, true},
      {"Latin-1", "\u00E9t\u00E9", "\u00C9T\u00C9", true, true},
      {"y with diaeresis", "\u00FF", "\u0178", true, true},
      {"Greek", "\u03B1\u03B2", "\u0391\u0392", true, true},
      {"Cyrillic", "\u0436", "\u0416", true, true},
      // Where the two tables differ: exFAT's folds a final sigma to a
      // capital one, NTFS's keeps it; NTFS's folds a turned a, exFAT's not.
      {"final sigma", "\u03C2.jpg", "\u03C3.jpg", false, true},
      {"turned a", "\u0250", "\u2C6F", true, false},
      {"dotless i", "k\u0131rm\u0131z\u0131.jpg", "KIRMIZI.jpg", false, false},
      {"long s", "\u017F", "s", false, false},
      {"titlecase dz", "\u01C5", "\u01C4", false, false},
      {"micro sign", "\u00B5", "\u03BC", false, false},
      {"Cherokee", "\uAB70", "\u13A0", false, false},
      {"Georgian", "\u10D0", "\u1C90", false, false},
      {"past U+FFFF", "\U00010428", "\U00010400", false, false},
      {"not UTF-8",
       "\xFF"
       "a",
       "\xFF"
       "A",
       true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fold_for_ntfs(row.a) == fold_for_ntfs(row.b), row.one_on_ntfs);
    EXPECT_EQ(fold_for_ntfs(row.b) == fold_for_ntfs(row.a), row.one_on_ntfs);
    EXPECT_EQ(fold_for_exfat(row.a) == fold_for_exfat(row.b), row.one_on_exfat);
    EXPECT_EQ(fold_for_exfat(row.b) == fold_for_exfat(row.a), row.one_on_exfat);
  }
}

// A fold is character by character, whatever sixteen-byte runs the bytes
// fall in: a name folds as its pieces do (none of them starts with a byte
// that could end a character the piece before began), both folds at once
// as each alone.
TEST(WindowsCase, FoldsANameAsItsPieces) {
  const std::string pieces[] = {
      "abcdefghijklmno", "abcdefghijklmnop", "IMG_0000000001.jpg", "\u00e9", "\u017f",   "\u0131",
      "\ua789",          "\uff41",           "\U00010428",         "\xff",   "\xe2\x80", "z",
      "\u0436\u03b1",
  };
  for (const std::string& a : pieces) {
    for (const std::string& b : pieces) {
      for (const std::string& c : pieces) {
        std::string name = a;
        name.append(b).append(c);
        SCOPED_TRACE(name);
        const std::string ntfs = fold_for_ntfs(name);
        const std::string exfat = fold_for_exfat(name);
        EXPECT_EQ(ntfs, fold_for_ntfs(a).append(fold_for_ntfs(b)).append(fold_for_ntfs(c)));
        EXPECT_EQ(exfat, fold_for_exfat(a).append(fold_for_exfat(b)).append(fold_for_exfat(c)));
        std::string both_ntfs = "left over";
        std::string both_exfat = "left over";
        const bool ascii = fold_for_both(name, both_ntfs, both_exfat);
        EXPECT_EQ(both_ntfs, ntfs);
        EXPECT_EQ(both_exfat, exfat);
        EXPECT_EQ(ascii, std::all_of(name.begin(), name.end(), [](char ch) {
                    return static_cast<unsigned char>(ch) < 0x80;
                  }));
      }
    }
  }
}

// A listed name's fold, made on the stack for its key, is the fold of the
// name, and says the name is folded apart exactly when the two volumes'
// folds of it differ: for every character below U+10000 between ASCII
// letters, some past it, and ill-formed bytes.
TEST(WindowsCase, AListedNameFoldsAsANameAndSaysWhenItIsFoldedApart) {
  std::vector<std::string> middles;
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8;
    append_utf8(utf8, cp);
    middles.push_back(utf8);
  }
  for (const char* other : {"😀", "𐐨", "Ã", "â", "à", "í ", "À¯", "ÿ", "Ã©Ì"}) {
    middles.emplace_back(other);
  }
  for (const std::string& middle : middles) {
    for (const std::string& name : {"a" + middle + "z", middle, middle + middle + "abc"}) {
      std::string padded = name;
      padded.append(16, '\0');
      char folded[512];
      bool apart = false;
      const std::size_t length = fold_for_ntfs_into(
          PaddedName::promised(std::string_view(padded).substr(0, name.size())), folded, apart);
      ASSERT_EQ(std::string(folded, length), fold_for_ntfs(name)) << name;
      ASSERT_EQ(apart, fold_for_ntfs(name) != fold_for_exfat(name)) << name;
    }
  }
}

TEST(WindowsCase, CountsUtf16Units) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\u00E9\u2026"), 2u);
  EXPECT_EQ(utf16_length("\U0001F600"), 2u);
}

}  // namespace
}  // namespace glyphmender
