#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/plain_array.h"
#include "base/probed_table.h"
#include "rewrite/windows_names.h"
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
    return d != nullptr && d->listing != nullptr && entry.siblings() == d->listing &&
           (d->quick[entry.index()] & kQuick) != 0 && d->finals.empty();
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
  // A name of the directory, in a table probed in place: 32 bits of its
  // folded name's hash, the low two saying on which volumes it is that hash
  // (1: NTFS, 2: exFAT; 0 is a free slot), and which name it is. Two names
  // of one such key are compared in full.
  struct Slot {
    std::uint32_t key = 0;
    std::uint32_t name = 0;  // a listing index, or an index into `owned`

    bool used() const { return key != 0; }
    std::uint64_t hash() const { return key >> 2; }
  };
  static constexpr std::uint32_t kQuick = 1;
  static constexpr std::uint32_t kKeyed = 2;
  struct Directory {
    // The listing whose names `listed` holds.
    DirectoryListing* listing = nullptr;
    // Every listed name, by the hash of its folded form: one slot for a
    // name both volumes fold alike (every ASCII name, and most others), two
    // for one they fold apart.
    ProbedTable<Slot> listed{8};
    // By listing index: the key of a name both volumes fold alike (as a
    // slot keeps its hash), its low bit (kQuick) set when the name may keep
    // itself unless a final name of `finals` has that hash, clear when it
    // needs the whole test (too long, a link or special file, one with
    // another listed name), and its next bit (kKeyed) set in any case; 0
    // for a name the volumes fold apart. The walk takes every entry whose
    // low bit is clear.
    PlainArray<std::uint32_t> quick;
    // By listing index: renamed, so its name is free once that rename is
    // made. Every other entry before the current one by name bytes keeps
    // its name.
    std::vector<bool> renamed_away;
    // The final names that are no listed entry's own, one after another,
    // and where each ends.
    ProbedTable<Slot> finals{8};
    std::string owned;
    std::vector<std::uint32_t> owned_ends;
  };
  // The folded forms of a name, each with its hash.
  struct Folded {
    bool ascii = false;  // then the two are the same
    bool apart = false;  // the two differ
    std::string ntfs;
    std::string exfat;
    std::uint64_t ntfs_hash = 0;
    std::uint64_t exfat_hash = 0;
  };
  Directory& current();
  // Empties what a directory left, keeping the room.
  static void reset(Directory& d);
  std::string_view final_name_past_quick_test(WalkedEntry& entry, std::string_view desired);
  // Fills `listed` and `quick` from the listing, in one pass over its
  // entries (two for a large one), and adds to the walk each entry whose
  // low bit is clear. A name not ASCII is folded there, once.
  void list(Directory& d, DirectoryListing& listing);
  const NameLimits& limits_of(WalkedEntry& entry);
  // Folds into `folded`, whose room is kept: true for a name that is
  // ASCII.
  static bool fold(std::string_view name, Folded& folded);
  // The listing index of the entry named `name` (folded as `folded`), or
  // npos.
  static std::size_t listed_index_of(Directory& d, std::string_view name, const Folded& folded);
  static std::string_view owned_name(const Directory& d, std::uint32_t i) {
    const std::uint32_t start = i == 0 ? 0 : d.owned_ends[i - 1];
    return std::string_view(d.owned).substr(start, d.owned_ends[i] - start);
  }
  std::string_view final_name_in_full(Directory& d, WalkedEntry& entry, std::string_view desired);
  // A listed name other than entry `own` satisfying `also` that is one name
  // with `folded` on either volume: its listing index, or npos.
  template <class Also>
  static std::size_t listed_meeting(Directory& d, std::size_t own, const Folded& folded, Also also);
  template <class Also>
  static bool meets_a_listed(Directory& d, std::size_t own, const Folded& folded, Also also) {
    return listed_meeting(d, own, folded, also) != DirectoryListing::npos;
  }
  // Whether `folded` is one name with a new name made in the directory (one
  // of `finals`) on either volume.
  static bool meets_a_new_name(const Directory& d, const Folded& folded);
  // Whether `folded` is one name with a final name of the directory on
  // either volume: a new name, or a listed name before the entry (by name
  // bytes) that keeps it.
  static bool meets_a_final(Directory& d, const WalkedEntry& entry, const Folded& folded);
  // Whether the name folded as `folded` is free for `entry` to take: no
  // other entry of the directory has it or one it is one name with, and no
  // final name.
  static bool free_for(Directory& d, const WalkedEntry& entry, const Folded& folded);
  // Adds a final name, and to the walk the entry not walked after `entry`
  // whose listed name it is one with, if any.
  static void add_final(Directory& d, const WalkedEntry& entry, std::string_view final_name,
                        const Folded& folded);
  void refuse(WalkedEntry& entry, std::string_view final_name, std::string_view reason);

  // The directory below which `entry` is listed, when its listing is the
  // one the directory's tables hold.
  static DirectoryListing* listing_of(const Directory& d, const WalkedEntry& entry) {
    return entry.siblings() != nullptr && entry.siblings() == d.listing ? d.listing : nullptr;
  }

  std::vector<Directory> stack_;
  std::size_t depth_ = 0;     // directories of stack_ in use; the rest are spare
  Directory* top_ = nullptr;  // the innermost in use, if any
  std::vector<std::pair<dev_t, NameLimits>> limits_;  // by file system, asked once each
  std::string final_;                                 // the last free name made
  Folded folded_;                                     // room for the name being decided
  std::vector<std::uint32_t> apart_;                  // room for the names list() folds apart
  std::vector<Refusal> refusals_;
};

}  // namespace glyphmender
