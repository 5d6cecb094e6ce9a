// What a killed claim leaves, and what the next run makes of a new name
// that is already there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>

#include "apply/name_claims.h"
#include "support/claim_cases.h"

namespace glyphmender {
namespace {

using namespace testing;

// A run killed after any number of calls of a claim, then a second run over
// what it left: the tree is the one a completed rename gives, whatever the
// instant. Without the journal, or before the placeholder is noted, an
// empty placeholder cannot be told from a user's own empty name: that pair
// is refused then, and nothing is lost.
TEST(NameClaims, AKilledClaimLeavesWhatTheNextRunFinishes) {
  for (const bool journal : {true, false}) {
    for (const FileSystem fs : {FileSystem::Links, FileSystem::NoLinks}) {
      for (const Entry entry : {Entry::File, Entry::Directory}) {
        ModelDirectory clean;
        set_up(clean, fs);
        make_old(clean, entry);
        ASSERT_EQ(rename_old(clean), 0);
        for (std::size_t k = 0; k <= clean.calls.size(); ++k) {
          SCOPED_TRACE(std::string(name_of(fs)) + ", " + renamed(entry) + ", killed after " +
                       std::to_string(k) + " calls" + (journal ? "" : ", no journal"));
          ModelDirectory model;
          set_up(model, fs);
          model.journal.keeps_notes = journal;
          make_old(model, entry);
          model.end_after(k);
          rename_old(model);
          model.revive();
          const Entries left = model.entries();
          // The next run plans the pair only while the old name is there.
          const bool planned = std::any_of(
              left.begin(), left.end(), [](const std::string& e) { return e.starts_with("old"); });
          const int second = planned ? rename_old(model) : 0;
          // Killed once its placeholder stood but before it was noted (right
          // after the exclusive open, or the status query that follows): the
          // empty file is a stranger's to the next run too.
          const auto made_by = [&](std::size_t calls) {
            return calls > 0 && calls <= clean.calls.size() && clean.calls[calls - 1] == "open_at";
          };
          const bool unnoted = made_by(k) || (made_by(k - 1) && clean.calls[k - 1] == "fstat");
          const std::string empty_new = entry == Entry::File ? "new=" : "new/";
          if ((!journal || unnoted) && left.size() == 2 && left[0] == empty_new) {
            EXPECT_EQ(second, EEXIST);
            EXPECT_EQ(model.entries(), left);
            continue;
          }
          EXPECT_EQ(second, 0);
          EXPECT_EQ(model.entries(), Entries{renamed(entry)});
        }
      }
    }
  }
}

// What a new name already holds: finished when it is what a killed claim
// leaves, refused and untouched otherwise.
TEST(NameClaims, AnExistingNewNameIsFinishedOnlyWhenItIsALeftover) {
  struct Row {
    const char* name;
    FileSystem fs;
    std::function<void(ModelDirectory&)> tree;
    int result;
    Entries entries;
  };
  const auto file_and = [](std::function<void(ModelDirectory&)> more) {
    return [=](ModelDirectory& m) {
      m.file("old", "mine");
      more(m);
    };
  };
  const auto directory_and = [](std::function<void(ModelDirectory&)> more) {
    return [=](ModelDirectory& m) {
      m.directory("old");
      more(m);
    };
  };
  const Row rows[] = {
      {"two links of one file",
       FileSystem::Links,
       file_and([](ModelDirectory& m) { m.hard_link("old", "new"); }),
       0,
       {"new=mine"}},
      {"a placeholder file the journal knows",
       FileSystem::NoLinks,
       file_and([](ModelDirectory& m) { m.placeholder_file("new"); }),
       0,
       {"new=mine"}},
      {"a placeholder file the journal knows, where links work",
       FileSystem::Links,
       file_and([](ModelDirectory& m) { m.placeholder_file("new"); }),
       0,
       {"new=mine"}},
      {"an empty file the journal does not know",
       FileSystem::NoLinks,
       file_and([](ModelDirectory& m) { m.file("new", ""); }),
       EEXIST,
       {"new=", "old=mine"}},
      {"an empty directory the journal does not know",
       FileSystem::Links,
       directory_and([](ModelDirectory& m) { m.directory("new"); }),
       EEXIST,
       {"new/", "old/"}},
      {"a known placeholder that has content",
       FileSystem::NoLinks,
       file_and([](ModelDirectory& m) {
         m.placeholder_file("new");
         m.write("new", "x");
       }),
       EEXIST,
       {"new=x", "old=mine"}},
      {"an empty file made where a killed run's placeholder stood",
       FileSystem::NoLinks,
       file_and([](ModelDirectory& m) {
         m.placeholder_file("new");
         m.remove("new");
         m.file("new", "");
       }),
       EEXIST,
       {"new=", "old=mine"}},
      {"a known placeholder file, for a directory",
       FileSystem::Links,
       directory_and([](ModelDirectory& m) { m.placeholder_file("new"); }),
       EEXIST,
       {"new=", "old/"}},
      {"a known placeholder another program holds open",
       FileSystem::NoLinks,
       file_and([](ModelDirectory& m) {
         m.placeholder_file("new");
         m.open_elsewhere("new");
       }),
       EEXIST,
       {"new=", "old=mine"}},
      {"two links, where the flag works",
       FileSystem::Flag,
       file_and([](ModelDirectory& m) { m.hard_link("old", "new"); }),
       0,
       {"new=mine"}},
      {"a known placeholder, where the flag works",
       FileSystem::Flag,
       file_and([](ModelDirectory& m) { m.placeholder_file("new"); }),
       0,
       {"new=mine"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ModelDirectory model;
    set_up(model, row.fs);
    row.tree(model);
    EXPECT_EQ(rename_old(model), row.result);
    EXPECT_EQ(model.entries(), row.entries);
  }
}

}  // namespace
}  // namespace glyphmender
