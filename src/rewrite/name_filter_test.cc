#include "rewrite/name_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

#include "rewrite/rewrite_name.h"
#include "rewrite/rule_tables.h"

namespace glyphmender {
namespace {

NameRules settings(bool extensions, CharacterSet charset) {
  NameRules s;
  s.extensions = extensions;
  s.charset = charset;
  return s;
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
      const NameRules with_fixes = settings(true, set.charset);
      const NameRules without = settings(false, set.charset);
      EXPECT_FALSE(may_rewrite(plain, with_fixes)) << length;
      for (std::size_t at = 0; at < length; ++at) {
        for (const char member : all_members) {
          std::string name = plain;
          name[at] = member;
          const bool in_set = set.members.find(member) != std::string_view::npos;
          ASSERT_EQ(may_rewrite(name, without), in_set) << name << " at " << at;
          ASSERT_EQ(rewrite_name_in_full(name, without) != name, in_set) << name;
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
            ASSERT_EQ(may_rewrite(name, with_fixes), rewrite_name_in_full(name, with_fixes) != name)
                << name;
          }
        }
      }
    }
  }
}

// Read where it lies, a name gives its length, the filter's answer and
// whether it is ASCII, whatever bytes follow its NUL: each set with and
// without the fixes and with every suffix fixed, for names of every length
// to past two loads of sixteen bytes, holding members, patterns, suffixes,
// device names, trailing dots and bytes past ASCII.
TEST(RewriteName, AFilterInPlaceSaysWhatTheFilterAndTheBytesSay) {
  std::vector<std::string> names;
  const std::string all_members = rules::kWindowsMembers;
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string plain(length, 'b');
    names.push_back(plain);
    for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
      if (at >= length) continue;
      for (const char member : all_members) {
        names.push_back(plain);
        names.back()[at] = member;
      }
      for (const char* other : {"\xC3\xA9", "\x80", "\xE2\x80\x8B", "\xF0\x9F\x98\x80"}) {
        names.push_back(plain);
        names.back().replace(at, 1, other);
      }
    }
    for (const rules::Substitution& fix : rules::kExtensionFixes) {
      if (fix.pattern.size() <= length) {
        names.push_back(plain.substr(fix.pattern.size()).append(fix.pattern));
      }
    }
    for (const rules::TailForm& form : rules::kTailForms) {
      for (const std::string_view word : rules::kSizeWords) {
        std::string name = plain;
        names.push_back(name.append(".jpg").append(form.start).append(word));
      }
    }
  }
  for (const char* name : {"CON", "con.jpg", "LPT1", "lpt1.png", "COM9 .jpg", "a.", "a ", "a (1)",
                           "a.png (2)", "b_1920x1080.jpg", "x.jpeg.jpg", "x.jpg.jpg", ".", ".."}) {
    names.emplace_back(name);
  }
  const CharacterSet sets[] = {CharacterSet::Full, CharacterSet::Minimal, CharacterSet::Windows};
  // Bytes a masking fault would take for a member, a pattern's start, a
  // byte past ASCII or more of the name.
  const char fills[] = {'\xFF', '.', ':', 'b', ' '};
  std::size_t rewritten = 0;
  for (const CharacterSet set : sets) {
    for (int mode = 0; mode < 3; ++mode) {
      NameRules rules = settings(mode == 1, set);
      rules.all_extensions = mode == 2;
      const NameFilter filter = name_filter(rules);
      const InPlaceFilter in_place = in_place_filter(rules);
      for (const std::string& name : names) {
        const bool may = filter(name);
        rewritten += may;
        for (const char fill : fills) {
          std::string lying = name;
          lying.push_back('\0');
          lying.append(32, fill);
          const InPlaceVerdict verdict = in_place(lying.data());
          ASSERT_EQ(verdict.length, name.size()) << name;
          ASSERT_EQ(verdict.may_rewrite(), may) << name << " " << mode;
          ASSERT_EQ(verdict.ascii(), is_ascii(name)) << name;
          ASSERT_EQ(verdict.plain(), !may && is_ascii(name)) << name;
        }
      }
    }
  }
  EXPECT_GT(rewritten, names.size());
}

}  // namespace
}  // namespace glyphmender
