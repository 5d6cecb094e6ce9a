#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "rewrite/name_rules.h"
#include "scan/walk_entries.h"

namespace glyphmender {

// What a Windows file system will still refuse once the run is done, for
// the Windows set: each entry whose final name (its new name when its rename
// can succeed, else its name) is longer than NTFS and exFAT take, whose
// rename will fail for a name too long or taken, that shares its name with
// another entry of its directory once case is ignored, or whose name is not
// UTF-8. One line per entry, in walk order, for after the listing:
//   Still refused by Windows: "PATH" (REASON)
class WindowsReport {
 public:
  explicit WindowsReport(const NameRules& rules) : rules_(rules) {}

  // The walk enters and leaves the directory whose entries come next.
  void directory_entered();
  void directory_left();
  // An entry the walk handed over, with its new name if one is planned.
  void entry(WalkedEntry& entry, const std::string* new_name);
  // One it did not, its name not being UTF-8.
  void skipped(WalkedEntry& entry);

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  struct Directory {
    // The hash of each final name there once case is folded, in a table
    // probed in place (0: a free slot): most names clash with none, and
    // the names themselves are looked at only when two hashes meet.
    std::vector<std::uint64_t> folded;
    std::size_t used = 0;
    std::vector<std::string> new_names;       // the final names planned there
    std::vector<std::string> unlisted;        // names of entries no listing holds
    std::unordered_set<std::string> planned;  // every new name planned there
    long name_limit = 0;                      // in bytes; 0 until asked
  };
  Directory& current();
  long name_limit(Directory& directory, WalkedEntry& entry);
  bool taken(Directory& directory, WalkedEntry& entry, const std::string& new_name) const;
  // Adds the final name's hash; true when an earlier one was there already.
  bool seen_before(Directory& directory, std::uint64_t hash);
  // The same, in a table with room for one more.
  static bool seen_in_room(Directory& directory, std::uint64_t hash);
  static void grow(Directory& directory);  // twice the slots
  // The earlier final name of the directory that `final_name` equals once
  // case is folded, or "" when only the hashes met.
  std::string earlier_same(const Directory& directory, WalkedEntry& entry,
                           std::string_view final_name) const;
  // The entry with a new name, or unlisted, or with a name too long or not
  // ASCII, or the first of its directory.
  void entry_in_full(Directory& directory, WalkedEntry& entry, const std::string* new_name);
  // The final name's hash met an earlier one: refused if the names are one.
  void check_case(const Directory& directory, WalkedEntry& entry, std::string_view final_name);
  void refuse(WalkedEntry& entry, const std::string& reason);

  const NameRules& rules_;
  std::vector<Directory> stack_;
  std::size_t depth_ = 0;  // directories of stack_ in use; the rest are spare
  std::vector<std::string> lines_;
};

}  // namespace glyphmender
