/*
 * Checks the lines a WindowsReport gives for small hand-written trees. Each test lists directories
 * as items; report() plays the walk, announcing a directory, its entries in order and its end, and
 * the lines that come back are compared whole with those refused() builds. A missing line, an
 * extra one or a changed order therefore fails the test.
 */
#include "scan/windows_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scan/walk_path.h"

namespace glyphmender {
namespace {

NameRules windows() {
  NameRules s;
  s.charset = CharacterSet::Windows;
  s.extensions = true;
  return s;
}

// Entries of one directory "p", in walk order, each with the new name it is
// to get, if any.
struct Item {
  std::string name;
  std::optional<std::string> new_name;
};

std::vector<std::string> report(const std::vector<std::vector<Item>>& directories) {
  // The report keeps only a reference to its rules, so they need a variable that outlives it.
  const NameRules settings = windows();
  WindowsReport r(settings);
  WalkPath path;
  for (const auto& items : directories) {
    r.directory_entered();
    for (const Item& item : items) {
      path.assign("p/" + item.name);
      WalkedEntry entry(path, 2, {});
      r.entry(entry, item.new_name ? &*item.new_name : nullptr);
    }
    r.directory_left();
  }
  return r.lines();
}

std::string refused(const std::string& path, const std::string& reason) {
  return "Still refused by Windows: \"" + path + "\" (" + reason + ")\n";
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(WindowsReport, NamesWhatWindowsWillStillRefuseInWalkOrder) {
  // At two bytes and one UTF-16 unit each, 255 of these pass with 510 bytes while 256 are refused:
  // units decide here, not bytes.
  const std::string e256 = repeat("\u00E9", 256);  // 512 bytes, 256 units
  const std::string e255 = repeat("\u00E9", 255);
  const std::string smiles = repeat("\U0001F600", 128);  // two units each
  const std::string long_new = std::string(256, 'x');
  // Final names are what clash: b.jpg meets the planned B.jpg, not B.jpg_large. Of the two entries
  // that want y.jpg the first gets it, so only the second is refused.
  const std::vector<std::vector<Item>> tree = {
      {{"A.jpg", {}},
       {"B.jpg_large", "B.jpg"},
       {"a.jpg", {}},
       {"b.jpg", {}},
       {e255, {}},
       {e256, {}},
       {long_new.substr(0, 250) + ":", long_new},
       {smiles, {}},
       {"y.jpg.jpg", "y.jpg"},
       {"y.jpg_large", "y.jpg"}},
      {{"a.jpg", {}}},  // another directory: no clash
  };
  EXPECT_EQ(report(tree),
            (std::vector<std::string>{
                refused("p/a.jpg", "same name as \"p/A.jpg\" when case is ignored"),
                refused("p/b.jpg", "same name as \"p/B.jpg\" when case is ignored"),
                refused("p/" + e256, "longer than 255 UTF-16 units"),
                refused("p/" + long_new.substr(0, 250) + ":", "longer than 255 bytes"),
                refused("p/" + smiles, "longer than 255 UTF-16 units"),
                refused("p/y.jpg_large", "its new name is taken"),
            }));
}

// The small sigmas U+03C3 and U+03C2 share the capital U+03A3, so the second is refused; mapping
// to lowercase would keep them apart.
TEST(WindowsReport, CaseIsIgnoredAsTheSimpleUppercaseMappingDoes) {
  // ı (U+0131) and i share I; ß has no simple uppercase, so SS stays apart.
  EXPECT_EQ(report({{{"i", {}},
                     {"\u0131", {}},
                     {"SS", {}},
                     {"\u00DF", {}},
                     {"\u03C3", {}},
                     {"\u03C2", {}}}}),
            (std::vector<std::string>{
                refused("p/\u0131", "same name as \"p/i\" when case is ignored"),
                refused("p/\u03C2", "same name as \"p/\u03C3\" when case is ignored"),
            }));
}

}  // namespace
}  // namespace glyphmender
