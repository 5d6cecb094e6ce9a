#include "rewrite/windows_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "frame/utf8.h"
#include "rewrite/rewrite_name.h"

namespace glyphmender {
namespace {

NameRules settings(bool extensions, CharacterSet charset, bool replacement = false) {
  NameRules s;
  s.extensions = extensions;
  s.charset = charset;
  s.use_replacement_char = replacement;
  return s;
}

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
  const NameRules w = settings(false, CharacterSet::Windows);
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

}  // namespace
}  // namespace glyphmender
