#pragma once

// The cases the claim tests share: the file systems the routes exist for,
// the entry to rename ("old") and what it becomes ("new").

#include <string>
#include <vector>

#include "apply/rename_without_replacing.h"
#include "support/model_directory.h"

namespace glyphmender::testing {

using Entries = std::vector<std::string>;

// The file systems the routes exist for.
enum class FileSystem {
  Flag,             // takes RENAME_NOREPLACE (ext4)
  Links,            // refuses the flag, has hard links (ntfs-3g)
  NoLinks,          // refuses the flag, has no hard links (exFAT)
  NoLinksNoLeases,  // and no watches either: only a write to a placeholder shows
};

inline const char* name_of(FileSystem fs) {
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

inline void set_up(ModelDirectory& model, FileSystem fs) {
  model.takes_no_replace_flag = fs == FileSystem::Flag;
  model.has_hard_links = fs == FileSystem::Flag || fs == FileSystem::Links;
  model.has_leases = fs != FileSystem::NoLinksNoLeases;
  model.has_watches = fs != FileSystem::NoLinksNoLeases;
}

enum class Entry { File, Directory, Link };

// "old": a file holding "mine", an empty directory, or a symbolic link.
inline void make_old(ModelDirectory& model, Entry entry) {
  if (entry == Entry::File) model.file("old", "mine");
  if (entry == Entry::Directory) model.directory("old");
  if (entry == Entry::Link) model.symlink("old");
}

inline std::string renamed(Entry entry) {
  if (entry == Entry::File) return "new=mine";
  if (entry == Entry::Directory) return "new/";
  return "new@";
}

inline int rename_old(ModelDirectory& model, RouteTable& routes) {
  return rename_without_replacing(model, model.journal, ModelDirectory::kDirectory, "old", "new",
                                  ModelDirectory::kDevice, routes);
}

inline int rename_old(ModelDirectory& model) {
  RouteTable routes;
  return rename_old(model, routes);
}

}  // namespace glyphmender::testing
