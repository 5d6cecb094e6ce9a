#include "apply/name_claims.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "apply/listed_directory.h"
#include "apply/rename_no_replace.h"
#include "support/model_directory.h"

namespace glyphmender {
namespace {

using testing::ModelDirectory;
using Entries = std::vector<std::string>;

// The file systems the routes exist for.
enum class FileSystem {
  Flag,             // takes RENAME_NOREPLACE (ext4)
  Links,            // refuses the flag, has hard links (ntfs-3g)
  NoLinks,          // refuses the flag, has no hard links (exFAT)
  NoLinksNoLeases,  // and no watches either: only a write to a placeholder shows
};

const char* name_of(FileSystem fs) {
  switch (fs) {
    case FileSystem::Flag:
      return "flag";
    case FileSystem::Links:
      return "links";
    case FileSystem::NoLinks:
      return "no links";
    case FileSystem::NoLinksNoLeases:
      return "no links, no leases, no watches";
  }
  return "";
}

void set_up(ModelDirectory& model, FileSystem fs) {
  model.takes_no_replace_flag = fs == FileSystem::Flag;
  model.has_hard_links = fs == FileSystem::Flag || fs == FileSystem::Links;
  model.has_leases = fs != FileSystem::NoLinksNoLeases;
  model.has_watches = fs != FileSystem::NoLinksNoLeases;
}

enum class Entry { File, Directory, Link };

// "old": a file holding "mine", an empty directory, or a symbolic link.
void make_old(ModelDirectory& model, Entry entry) {
  if (entry == Entry::File) model.file("old", "mine");
  if (entry == Entry::Directory) model.directory("old");
  if (entry == Entry::Link) model.symlink("old");
}

std::string renamed(Entry entry) {
  if (entry == Entry::File) return "new=mine";
  if (entry == Entry::Directory) return "new/";
  return "new@";
}

int rename_old(ModelDirectory& model, RouteTable& routes) {
  return rename_no_replace(model, model.journal, ModelDirectory::kDirectory, "old", "new",
                           ModelDirectory::kDevice, routes);
}

int rename_old(ModelDirectory& model) {
  RouteTable routes;
  return rename_old(model, routes);
}

TEST(NameClaims, EveryRouteRenamesEachKindOfEntry) {
  for (const FileSystem fs :
       {FileSystem::Flag, FileSystem::Links, FileSystem::NoLinks, FileSystem::NoLinksNoLeases}) {
    for (const Entry entry : {Entry::File, Entry::Directory, Entry::Link}) {
      SCOPED_TRACE(std::string(name_of(fs)) + ", " + renamed(entry));
      ModelDirectory model;
      set_up(model, fs);
      make_old(model, entry);
      EXPECT_EQ(rename_old(model), 0);
      EXPECT_EQ(model.entries(), Entries{renamed(entry)});
    }
  }
}

// A run killed after any number of calls of a claim, then a second run over
// what it left: the tree is the one a completed rename gives, whatever the
// instant. Without the journal an empty placeholder cannot be told from a
// user's own empty name: that pair is refused then, and nothing is lost.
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
          const std::string empty_new = entry == Entry::File ? "new=" : "new/";
          if (!journal && left.size() == 2 && left[0] == empty_new) {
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

// What another program does inside a claim (or what the file system
// refuses there) leaves a tree that some serial order of its steps and one
// atomic rename would leave, and never costs a file its last name.
TEST(NameClaims, AnotherProgramInsideAClaimKeepsWhatItDid) {
  struct Row {
    const char* name;
    FileSystem fs;
    Entry entry;
    std::function<void(ModelDirectory&)> script;
    int result;
    Entries entries;
  };
  const auto after = [](const char* call, int nth, ModelDirectory::Action action) {
    return [=](ModelDirectory& m) { m.after(call, nth, action); };
  };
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
      {"placeholder: another program opens it after the close",
       FileSystem::NoLinks,
       Entry::File,
       after("close", 1, [](ModelDirectory& m) { m.open_elsewhere("new"); }),
       EEXIST,
       {"new=", "old=mine"}},
      {"placeholder: another program wrote into it, where there are no leases",
       FileSystem::NoLinksNoLeases,
       Entry::File,
       after("close", 1, [](ModelDirectory& m) { m.write("new", "theirs"); }),
       EEXIST,
       {"new=theirs", "old=mine"}},
      {"placeholder: another program put its own file in its place",
       FileSystem::NoLinks,
       Entry::File,
       after("close", 1,
             [](ModelDirectory& m) {
               m.remove("new");
               m.file("new", "");
             }),
       EEXIST,
       {"new=", "old=mine"}},
      {"placeholder: the old name removed before the rename",
       FileSystem::NoLinks,
       Entry::File,
       after("close", 1, [](ModelDirectory& m) { m.remove("old"); }),
       ENOENT,
       {}},
      {"placeholder: the rename fails",
       FileSystem::NoLinks,
       Entry::File,
       fail({{"rename", 1}}, EIO),
       EIO,
       {"old=mine"}},
      {"directory placeholder: one another program swaps in at once is replaced (one call)",
       FileSystem::Links,
       Entry::Directory,
       after("make_directory", 1,
             [](ModelDirectory& m) {
               m.remove("new");
               m.directory("new");
             }),
       0,
       {"new/"}},
      {"directory placeholder: the rename fails",
       FileSystem::NoLinks,
       Entry::Directory,
       fail({{"rename", 1}}, ENOTEMPTY),
       ENOTEMPTY,
       {"old/"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ModelDirectory model;
    set_up(model, row.fs);
    make_old(model, row.entry);
    row.script(model);
    EXPECT_EQ(rename_old(model), row.result);
    EXPECT_EQ(model.entries(), row.entries);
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
      {"a placeholder directory the journal knows",
       FileSystem::Links,
       directory_and([](ModelDirectory& m) { m.placeholder_directory("new"); }),
       0,
       {"new/"}},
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
      {"a known placeholder directory, for a file",
       FileSystem::NoLinks,
       file_and([](ModelDirectory& m) { m.placeholder_directory("new"); }),
       EEXIST,
       {"new/", "old=mine"}},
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

TEST(NameClaims, EachFileSystemsRouteIsLearnedOnce) {
  ModelDirectory model;
  set_up(model, FileSystem::NoLinks);
  model.file("old", "1");
  model.file("second", "2");
  RouteTable routes;
  ASSERT_EQ(rename_old(model, routes), 0);
  model.calls.clear();
  ASSERT_EQ(rename_no_replace(model, model.journal, ModelDirectory::kDirectory, "second", "third",
                              ModelDirectory::kDevice, routes),
            0);
  for (const std::string& call : model.calls) {
    EXPECT_NE(call, "rename_no_replace");
    EXPECT_NE(call, "link");
  }
  EXPECT_EQ(model.entries(), (Entries{"new=1", "third=2"}));
}

// A rename needs search and write rights on its directory, not the right
// to read the listing: the directory is opened as a path only.
TEST(ListedDirectory, OpensAsAPathOnly) {
  ModelDirectory model;
  ListedDirectory directory(model);
  ASSERT_EQ(directory.open("d", {ModelDirectory::kDevice, 1}), 0);
  EXPECT_EQ(model.last_open_directory_flags & (O_PATH | O_ACCMODE), O_PATH);
  EXPECT_EQ(directory.open("d", {ModelDirectory::kDevice, 2}), ENOENT);
}

}  // namespace
}  // namespace glyphmender
