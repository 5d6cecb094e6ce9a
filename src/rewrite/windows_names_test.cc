/*
 * Checks the Windows renaming rules by comparing whole output names, byte for byte, with expected
 * ones. Two tests go through rewrite_name, so that the character replacement, the extension fixes
 * and the two last steps are seen working in their real order; they also hold may_rewrite, the
 * quick test, to the same answer. One of them is a table of chosen cases, the other builds its
 * expected names by formula. The third calls windows_copy_name directly under two sets of limits.
 * The tests share no state, and failures name their row or input through SCOPED_TRACE.
 */
#include "rewrite/windows_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "base/utf8.h"
#include "rewrite/rewrite_name.h"

namespace glyphmender {
namespace {

// Fields of NameRules other than these three keep their defaults.
NameRules settings(bool extensions, CharacterSet charset, bool replacement = false) {
  NameRules s;
  s.extensions = extensions;
  s.charset = charset;
  s.use_replacement_char = replacement;
  return s;
}

// A row whose `expected` equals its `input` also states that may_rewrite must say false for it.
struct Row {
  const char* name;
  std::string input;
  NameRules settings;
  std::string expected;
};

// The Windows set: the nine, control characters, a trailing dot or space,
// device names; extension fixes first, the two last steps last.
TEST(RewriteName, WindowsRules) {
  const NameRules w = settings(false, CharacterSet::Windows);
  const NameRules we = settings(true, CharacterSet::Windows);
  const NameRules wr = settings(false, CharacterSet::Windows, true);
  // The literals with control characters are split because a \x escape takes in every hex digit
  // after it: "\x01b" would be the one byte 0x1B. Two rows pin the order of the last steps. "nul "
  // has its space replaced first, and the stem "nul␠" is then no device name, so the "l" stays.
  // "con.." becomes "con.﹒", whose stem is still "con", so it is mended too.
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
      // A superscript keeps its digit, the letter before it goes wide: never
      // one name with COM1's mend.
      {"device superscript", "com\u00B9.png", w, "co\uFF4D\u00B9.png"},
      {"device superscript upper case", "COM\u00B9", w, "CO\uFF2D\u00B9"},
      {"device superscript two", "LPT\u00B2", w, "LP\uFF34\u00B2"},
      {"device superscript three", "LPT\u00B3", w, "LP\uFF34\u00B3"},
      {"device superscript with U+FFFD", "COM\u00B9", wr, "CO\uFFFD\u00B9"},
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
    // Checked in both directions: a false "no" would leave a name unmended, and a false "yes"
    // fails here as well, as for "COM10", which starts like a device name but is none.
    EXPECT_EQ(may_rewrite(row.input, row.settings), row.expected != row.input);
  }
}

// Every device name, in upper, lower and mixed case, alone, with an
// extension and with spaces before it.
TEST(RewriteName, EveryDeviceName) {
  // The superscript forms are left to the table above, since there the letter before the last
  // character changes and the formula below would not hold.
  const char* devices[] = {"CON",  "PRN",  "AUX",  "NUL",    "COM0",   "COM1", "COM2",
                           "COM3", "COM4", "COM5", "COM6",   "COM7",   "COM8", "COM9",
                           "LPT0", "LPT1", "LPT2", "LPT3",   "LPT4",   "LPT5", "LPT6",
                           "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"};
  const NameRules w = settings(false, CharacterSet::Windows);
  for (const std::string device : devices) {
    std::string lower = device;
    std::string mixed = device;
    for (std::size_t i = 0; i < device.size(); ++i) {
      lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(device[i])));
      // Only odd positions are lowered: "CON" gives "CoN" and "CONIN$" gives "CoNiN$".
      if (i % 2 == 1) mixed[i] = lower[i];
    }
    for (const std::string& stem : {device, lower, mixed}) {
      const char last = stem.back();
      std::string wide;
      // The fullwidth forms from U+FF01 on follow ASCII from 0x21 on in the same order: "n" is
      // 0x6E, and 0xFF01 + 0x6E - 0x21 is U+FF4E.
      append_utf8(wide, 0xFF01u + static_cast<unsigned char>(last) - 0x21u);
      const std::string mended = stem.substr(0, stem.size() - 1) + wide;
      // None of these ends in a dot or a space, so the trailing step leaves them alone and they
      // must come back unchanged.
      for (const std::string& rest : {std::string(), std::string(".jpg"), std::string("  .a.b")}) {
        SCOPED_TRACE(stem + rest);
        EXPECT_EQ(rewrite_name(stem + rest, w), mended + rest);
        EXPECT_TRUE(may_rewrite(stem + rest, w));
      }
    }
  }
}

// The name a taken or too long name gets: " (N)" before its extension, and
// a stem cut at a character and ended by "…" so the whole fits both limits.
TEST(WindowsCopyName, AddsTheCopyNumberAndFitsTheLimits) {
  const NameLimits ext4;  // 255 units, 255 bytes
  // With 1024 bytes allowed, the 255 units are what decides in the rows that use it.
  const NameLimits fuse{255, 1024};
  // With ".jpg" this is 254 bytes and fits; " (2)" makes it 258.
  const std::string x250(250, 'x');
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\u00E9";  // 300 bytes, 150 units
  std::string kana;
  for (int i = 0; i < 251; ++i) kana += "\u3042";  // 753 bytes, 251 units
  std::string faces;
  for (int i = 0; i < 130; ++i) faces += "\U0001F600";  // 520 bytes, 260 units
  struct CopyRow {
    const char* name;
    std::string input;
    unsigned copy;
    NameLimits limits;
    std::string expected;
  };
  // The cut lengths are what the limit leaves after the kept parts. In bytes "…" takes 3: 255 - 4
  // (".jpg") - 3 = 248, and 244 with " (2)". In units it takes 1: 255 - 4 - 1 = 250, which is 250
  // kana or 125 faces of two units each. The 300-byte extension is too long to count as one, so
  // the end of the name itself is cut: 255 - 3 = 252, "a." and 250 more.
  const CopyRow rows[] = {
      {"first copy", "a.jpg", 2, ext4, "a (2).jpg"},
      {"tenth copy", "a.jpg", 10, ext4, "a (10).jpg"},
      {"no extension", "notes", 3, ext4, "notes (3)"},
      {"a hidden name has no extension", ".hidden", 2, ext4, ".hidden (2)"},
      {"the last dot", "a.tar.gz", 2, ext4, "a.tar (2).gz"},
      // A mended trailing dot or space is no extension, after a dot or not:
      // the number comes last in both.
      {"a mended trailing dot", "a\uFE52", 2, ext4, "a\uFE52 (2)"},
      {"a mended trailing dot after a dot", "c.\uFE52", 2, ext4, "c.\uFE52 (2)"},
      {"a mended trailing space after a dot", "c.\u2420", 2, ext4, "c.\u2420 (2)"},
      {"dots alone are no extension", "c...", 2, ext4, "c... (2)"},
      {"an extension that starts with a mended dot", "c.\uFE52jpg", 2, ext4, "c (2).\uFE52jpg"},
      {"fits: as it is", "a.jpg", 1, ext4, "a.jpg"},
      {"too many bytes", x250 + "\u02D0\u02D0\u02D0.jpg", 1, ext4,
       std::string(248, 'x') + "\u2026.jpg"},
      {"too many bytes, with a copy", x250 + ".jpg", 2, ext4,
       std::string(244, 'x') + "\u2026 (2).jpg"},
      {"bytes that FUSE takes", accents + ".jpg", 1, fuse, accents + ".jpg"},
      {"bytes ext4 does not", accents + ".jpg", 1, ext4, accents.substr(0, 2 * 124) + "\u2026.jpg"},
      {"255 units: as it is", kana + ".jpg", 1, fuse, kana + ".jpg"},
      {"256 units: cut to 255", kana + "\u3042.jpg", 1, fuse,
       kana.substr(0, 3 * 250) + "\u2026.jpg"},
      {"too many units, cut between characters", faces + ".png", 1, fuse,
       faces.substr(0, 4 * 125) + "\u2026.png"},
      {"an extension too long to keep", "a." + std::string(300, 'y'), 1, ext4,
       "a." + std::string(250, 'y') + "\u2026"},
  };
  for (const CopyRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = windows_copy_name(row.input, row.copy, row.limits);
    EXPECT_EQ(out, row.expected);
    EXPECT_TRUE(fits(out, row.limits));
    // A cut inside a multi-byte character would leave a broken sequence, which this catches apart
    // from the comparison.
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

}  // namespace
}  // namespace glyphmender
