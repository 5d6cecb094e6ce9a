#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rewrite/windows_names.h"
#include "scan/probed_table.h"
#include "scan/walk_entries.h"
#include "system/system_calls.h"

namespace glyphmender {

// The names a Windows volume will hold once a run with the Windows set is
// done, decided entry by entry in walk order, so that nothing the run
// renames is refused there: a name that is taken (by another entry of the
// directory or an earlier entry's final name), the same as an earlier final
// name once case is ignored (by the NTFS or the exFAT up-case table), or too
// long (255 UTF-16 units, or the bytes the file system being renamed takes)
// gets a free name that fits instead ("a (2).jpg", "long…name.jpg"); the
// later entry in walk order yields. What no rename can mend is noted, one
// refusal per entry, in walk order, for the report after the listing:
//   Still refused by Windows: "PATH" (not valid UTF-8)
//   Still refused by Windows: "PATH" (a symbolic link, which exFAT cannot hold)
// where PATH is where the entry will be once the run is done.
// The renames must run with each directory's siblings in walk order, each
// directory after the entries inside it: a free name counts on that.
class WindowsFinalNames {
 public:
  // `sys` tells each file system's name limit.
  explicit WindowsFinalNames(SystemCalls& sys = real_system_calls()) : sys_(sys) {}

  // The walk enters and leaves the directory whose entries come next.
  void directory_entered();
  void directory_left();
  // The name the entry is to carry, given `desired`, the name the rules
  // give it (its own name when they change nothing): `desired` itself when
  // it is free and fits, else a free name that fits. Valid until the next
  // call.
  std::string_view final_name(WalkedEntry& entry, std::string_view desired);
  // An entry the walk did not hand over, its name not being UTF-8.
  void skipped(WalkedEntry& entry);

  // An entry a Windows file system will still refuse: the path of its
  // directory as the walk built it (up to and with its last "/"), its final
  // name, and why.
  struct Refusal {
    std::string directory;
    std::string name;
    std::string_view reason;
  };
  const std::vector<Refusal>& refusals() const { return refusals_; }

 private:
  SystemCalls& sys_;
  // A final name of the directory, in a table probed in place: its folded
  // name's hash, the low two bits saying on which volumes it is that hash
  // (1: NTFS, 2: exFAT; 0 is a free slot), and where the name is.
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t name = 0;  // kListed | listing index, or an index into `owned`

    bool used() const { return key != 0; }
    std::uint64_t hash() const { return key >> 2; }
  };
  static constexpr std::uint32_t kListed = 0x80000000u;
  struct Directory {
    ProbedTable<Slot> finals{64};
    std::vector<std::string> owned;  // final names no listing holds
    std::vector<bool> renamed_away;  // by listing index: its name is free once renamed
    // Every listed name's folded form on each volume, with how many listed
    // names share it; made at the first name that needs a free one.
    std::unordered_map<std::string, std::uint32_t> listed_folds[2];
    bool listed_folds_made = false;
  };
  // The folded forms of a name, each with its hash.
  struct Folded {
    std::string ntfs;
    std::string exfat;
    std::uint64_t ntfs_hash = 0;
    std::uint64_t exfat_hash = 0;
  };

  Directory& current();
  const NameLimits& limits_of(WalkedEntry& entry);
  static Folded fold(std::string_view name);
  std::string_view final_name_in_full(Directory& d, WalkedEntry& entry, std::string_view desired);
  // Whether `name` (folded as `folded`) is one name with a final name of the
  // directory on either volume.
  bool meets_a_final(const Directory& d, const WalkedEntry& entry, const Folded& folded) const;
  // Whether `name` is free for `entry` to take: no other entry of the
  // directory has it or one it is one name with, and no final name.
  bool free_for(Directory& d, const WalkedEntry& entry, std::string_view name,
                const Folded& folded);
  void add_final(Directory& d, const WalkedEntry& entry, std::string_view final_name,
                 const Folded& folded);
  std::string_view final_text(const Directory& d, const WalkedEntry& entry,
                              std::uint32_t name) const;
  void refuse(WalkedEntry& entry, std::string_view final_name, std::string_view reason);

  std::vector<Directory> stack_;
  std::size_t depth_ = 0;  // directories of stack_ in use; the rest are spare
  std::vector<std::pair<dev_t, NameLimits>> limits_;  // by file system, asked once each
  std::string final_;                                 // the last free name made
  std::vector<Refusal> refusals_;
};

}  // namespace glyphmender
