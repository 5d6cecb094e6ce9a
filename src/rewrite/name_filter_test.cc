#include "rewrite/name_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

}  // namespace
}  // namespace glyphmender
