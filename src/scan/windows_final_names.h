#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/probed_table.h"
#include "rewrite/windows_names.h"
#include "scan/folded_name.h"
#include "scan/listed_names.h"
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

  // The walk enters and leaves the directory whose entries come next. Its
  // listing, when it has one, is looked over at once: the walk is to take
  // every entry whose final name only final_name can tell, and no other
  // needs a call (walk_also). Later, an entry not walked whose name a new
  // final name is one with is added.
  void directory_entered(DirectoryListing* listing = nullptr);
  void directory_left();
  // The name the entry is to carry, given `desired`, the name the rules
  // give it (its own name when they change nothing): `desired` itself when
  // it is free and fits, else a free name that fits. Valid until the next
  // call. Most entries keep an ASCII name that no other listed name is one
  // with, and no new name made before them either: that is told here, from
  // what the pass over the listing left.
  std::string_view final_name(WalkedEntry& entry, std::string_view desired) {
    if (desired.data() == entry.name().data() && keeps_its_name(entry)) return desired;
    return final_name_past_quick_test(entry, desired);
  }
  // True when that pass says the entry, if the rules leave its name as it
  // is, keeps it; false when only final_name can say.
  bool keeps_its_name(const WalkedEntry& entry) const {
    const Directory* d = top_;
    return d != nullptr && d->listing() != nullptr && entry.siblings() == d->listing() &&
           d->listed.may_keep(entry.index()) && d->finals.empty();
  }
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
  struct Directory {
    // Every listed name of the directory, when it has a listing.
    ListedNames listed;
    // By listing index: renamed, so its name is free once that rename is
    // made. Every other entry before the current one by name bytes keeps
    // its name. Made at the directory's first rename: none before it.
    std::vector<bool> renamed_away;
    bool was_renamed(std::size_t i) const { return i < renamed_away.size() && renamed_away[i]; }
    // The final names that are no listed entry's own, by folded hash, and
    // one after another in `owned`, each slot's name its index in
    // `owned_ends`, where it ends.
    ProbedTable<NameSlot> finals{8};
    std::string owned;
    std::vector<std::uint32_t> owned_ends;

    DirectoryListing* listing() const { return listed.listing(); }
  };
  Directory& current();
  // Empties what a directory left, keeping the room.
  static void reset(Directory& d);
  std::string_view final_name_past_quick_test(WalkedEntry& entry, std::string_view desired);
  const NameLimits& limits_of(WalkedEntry& entry);
  static std::string_view owned_name(const Directory& d, std::uint32_t i) {
    const std::uint32_t start = i == 0 ? 0 : d.owned_ends[i - 1];
    return std::string_view(d.owned).substr(start, d.owned_ends[i] - start);
  }
  std::string_view final_name_in_full(Directory& d, WalkedEntry& entry, std::string_view desired);
  template <class Also>
  static bool meets_a_listed(const Directory& d, std::size_t own, const FoldedName& folded,
                             Also also) {
    return d.listed.meeting(own, folded, also) != DirectoryListing::npos;
  }
  // Whether `folded` is one name with a new name made in the directory (one
  // of `finals`) on either volume.
  static bool meets_a_new_name(const Directory& d, const FoldedName& folded);
  // Whether `folded` is one name with a final name of the directory on
  // either volume: a new name, or a listed name before the entry (by name
  // bytes) that keeps it.
  static bool meets_a_final(Directory& d, const WalkedEntry& entry, const FoldedName& folded);
  // Whether the name folded as `folded` is free for `entry` to take: no
  // other entry of the directory has it or one it is one name with, and no
  // final name.
  static bool free_for(Directory& d, const WalkedEntry& entry, const FoldedName& folded);
  // Adds a final name, and to the walk the entry not walked after `entry`
  // whose listed name it is one with, if any.
  static void add_final(Directory& d, const WalkedEntry& entry, std::string_view final_name,
                        const FoldedName& folded);
  void refuse(WalkedEntry& entry, std::string_view final_name, std::string_view reason);

  // The directory below which `entry` is listed, when its listing is the
  // one the directory's tables hold.
  static DirectoryListing* listing_of(const Directory& d, const WalkedEntry& entry) {
    return entry.siblings() != nullptr && entry.siblings() == d.listing() ? d.listing() : nullptr;
  }

  std::vector<Directory> stack_;
  std::size_t depth_ = 0;     // directories of stack_ in use; the rest are spare
  Directory* top_ = nullptr;  // the innermost in use, if any
  std::vector<std::pair<dev_t, NameLimits>> limits_;  // by file system, asked once each
  std::string final_;                                 // the last free name made
  FoldedName folded_;                                 // room for the name being decided
  std::vector<Refusal> refusals_;
};

}  // namespace glyphmender
