/*
 * Runs renames of "old" to "new" against a model of a directory, and checks both the returned
 * error number and the whole tree left behind. The first test takes undisturbed renames through
 * file systems that differ in the routes they offer. The second steps into the middle of a claim:
 * a script set up before the rename hooks a numbered system call, to change the tree as another
 * program would or to make the call fail.
 */
#include "apply/name_claims.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "apply/listed_directory.h"
#include "apply/rename_without_replacing.h"
#include "support/claim_cases.h"
#include "support/model_directory.h"

namespace glyphmender {
namespace {

using namespace testing;

// Which claim runs depends on the file system and on the entry: where the flag is refused, a
// directory ends in claim_by_free_name with or without hard links, while other entries take the
// link or, failing that, the placeholder.
TEST(NameClaims, EveryRouteRenamesEachKindOfEntry) {
  for (const FileSystem fs :
       {FileSystem::Flag, FileSystem::Links, FileSystem::NoLinks, FileSystem::NoLinksNoLeases}) {
    for (const Entry entry : {Entry::File, Entry::Directory, Entry::Link}) {
      SCOPED_TRACE(std::string(name_of(fs)) + ", " + renamed(entry));
      ModelDirectory model;
      set_up(model, fs);
      make_old(model, entry);
      EXPECT_EQ(rename_old(model), 0);
      // The whole listing is compared, so a leftover "old" fails the test just as a missing new
      // name does.
      EXPECT_EQ(model.entries(), Entries{renamed(entry)});
    }
  }
}

// What another program does inside a claim (or what the file system
// refuses there) leaves a tree that some serial order of its steps and one
// atomic rename would leave, and never costs a file its last name.
TEST(NameClaims, AnotherProgramInsideAClaimKeepsWhatItDid) {
  // `script` runs once the old entry exists and before the rename. `entries` lists the expected
  // tree with "new" ahead of "old": "new=mine" is a file and its content, "new=" an empty file,
  // "new/" a directory, and a shared "#1" marks two names of one file.
  struct Row {
    const char* name;
    FileSystem fs;
    Entry entry;
    std::function<void(ModelDirectory&)> script;
    int result;
    Entries entries;
  };
  // Captures by copy, because the returned script runs after this helper's parameters are gone.
  // `nth` counts from 1.
  const auto after = [](const char* call, int nth, ModelDirectory::Action action) {
    return [=](ModelDirectory& m) { m.after(call, nth, action); };
  };
  // Gives each listed call the same error, so one row can fail both the drop of the old name and
  // the attempt to take the new one back.
  const auto fail = [](std::vector<std::pair<const char*, int>> calls, int error) {
    return [=](ModelDirectory& m) {
      for (const auto& [call, nth] : calls) m.fail(call, nth, error);
    };
  };
  const Row rows[] = {
      {"link: the old name removed after the link",
       FileSystem::Links,
       Entry::File,
       after("link", 1, [](ModelDirectory& m) { m.remove("old"); }),
       0,
       {"new=mine"}},
      {"link: the old name removed right before it is dropped",
       FileSystem::Links,
       Entry::File,
       [](ModelDirectory& m) { m.before("unlink", 1, [](ModelDirectory& o) { o.remove("old"); }); },
       0,
       {"new=mine"}},
      {"link: a new file saved at the old name after the link",
       FileSystem::Links,
       Entry::File,
       after("link", 1,
             [](ModelDirectory& m) {
               // The saved file reuses the name but is another entry than the one linked, so
               // dropping "old" by name alone would lose it.
               m.remove("old");
               m.file("old", "saved");
             }),
       0,
       {"new=mine", "old=saved"}},
      {"link: the old name cannot be dropped",
       FileSystem::Links,
       Entry::File,
       fail({{"unlink", 1}}, EBUSY),
       EBUSY,
       {"old=mine"}},
      {"link: neither name can be dropped",
       FileSystem::Links,
       Entry::File,
       fail({{"unlink", 1}, {"unlink", 2}}, EROFS),
       EROFS,
       {"new=mine #1", "old=mine #1"}},
      {"link: the old name removed while the new one is dropped again",
       FileSystem::Links,
       Entry::File,
       [](ModelDirectory& m) {
         // The failed unlink sends the claim back to undo its link. By the fourth status call
         // "old" is gone and "new" is the file's last name, so it has to stay, though the result
         // is still EBUSY.
         m.fail("unlink", 1, EBUSY);
         m.before("status", 4, [](ModelDirectory& o) { o.remove("old"); });
       },
       EBUSY,
       {"new=mine"}},
      {"placeholder: another program writes into the new name",
       FileSystem::NoLinks,
       Entry::File,
       after("open_at", 1,
             [](ModelDirectory& m) {
               m.open_elsewhere("new");
               m.write("new", "theirs");
             }),
       EEXIST,
       {"new=theirs", "old=mine"}},
      {"placeholder: another program opened it and has not written yet",
       FileSystem::NoLinks,
       Entry::File,
       after("fstat", 1, [](ModelDirectory& m) { m.open_elsewhere("new"); }),
       EEXIST,
       {"new=", "old=mine"}},
      {"placeholder: another program's open right before the rename, seen by the lease alone",
       FileSystem::NoLinks,
       Entry::File,
       [](ModelDirectory& m) {
         // Without watches only the lease can reveal the open, which happens just before the lease
         // is asked about.
         m.has_watches = false;
         m.before("lease_broken", 1, [](ModelDirectory& o) { o.open_elsewhere("new"); });
       },
       EEXIST,
       {"new=", "old=mine"}},
      {"placeholder: another program's open during the rename finds it replaced (one call)",
       FileSystem::NoLinks,
       Entry::File,
       [](ModelDirectory& m) {
         // No check is left between this open and the rename, so the claim succeeds and the opened
         // placeholder is replaced.
         m.before("rename", 1, [](ModelDirectory& o) { o.open_elsewhere("new"); });
       },
       0,
       {"new=mine"}},
      {"placeholder: another program wrote into it, where there are no leases",
       FileSystem::NoLinksNoLeases,
       Entry::File,
       after("fstat", 1, [](ModelDirectory& m) { m.write("new", "theirs"); }),
       EEXIST,
       {"new=theirs", "old=mine"}},
      {"placeholder: another program put its own file in its place",
       FileSystem::NoLinks,
       Entry::File,
       after("fstat", 1,
             [](ModelDirectory& m) {
               // The stranger's file is empty too, so size cannot tell it from the placeholder;
               // only its identity can.
               m.remove("new");
               m.file("new", "");
             }),
       EEXIST,
       {"new=", "old=mine"}},
      {"placeholder: the old name removed before the rename",
       FileSystem::NoLinks,
       Entry::File,
       after("fstat", 1, [](ModelDirectory& m) { m.remove("old"); }),
       ENOENT,
       {}},
      {"placeholder: the rename fails",
       FileSystem::NoLinks,
       Entry::File,
       fail({{"rename", 1}}, EIO),
       EIO,
       {"old=mine"}},
      {"placeholder: the rename fails after another program opened it",
       FileSystem::NoLinks,
       Entry::File,
       [](ModelDirectory& m) {
         // The open lands first and then the same rename fails, so the cleanup must leave the
         // placeholder, now in use elsewhere, in place.
         m.has_watches = false;
         m.fail("rename", 1, EIO);
         m.before("rename", 1, [](ModelDirectory& o) { o.open_elsewhere("new"); });
       },
       EIO,
       {"new=", "old=mine"}},
      // A directory's new name is checked free, then renamed into (status
      // call 1 is of the old name, 2 of the new).
      {"directory: an empty directory made at the new name after the check is replaced (one call)",
       FileSystem::Links,
       Entry::Directory,
       after("status", 2, [](ModelDirectory& m) { m.directory("new"); }),
       0,
       {"new/"}},
      {"directory: a file made at the new name after the check stops the rename",
       FileSystem::NoLinks,
       Entry::Directory,
       after("status", 2, [](ModelDirectory& m) { m.file("new", "theirs"); }),
       EEXIST,
       {"new=theirs", "old/"}},
      {"directory: one made and filled at the new name after the check stops the rename",
       FileSystem::Links,
       Entry::Directory,
       [](ModelDirectory& m) {
         // The model's directory stays empty; the forced ENOTEMPTY plays the part of its having
         // been filled. The caller still gets EEXIST, as for any taken name.
         m.after("status", 2, [](ModelDirectory& o) { o.directory("new"); });
         m.fail("rename", 1, ENOTEMPTY);
       },
       EEXIST,
       {"new/", "old/"}},
      {"directory: the rename fails",
       FileSystem::NoLinks,
       Entry::Directory,
       fail({{"rename", 1}}, EIO),
       EIO,
       {"old/"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ModelDirectory model;
    set_up(model, row.fs);
    make_old(model, row.entry);
    row.script(model);
    EXPECT_EQ(rename_old(model), row.result);
    // The result alone is not enough: after a failed drop, "new" may be gone again or still stand
    // beside "old".
    EXPECT_EQ(model.entries(), row.entries);
  }
}

}  // namespace
}  // namespace glyphmender
