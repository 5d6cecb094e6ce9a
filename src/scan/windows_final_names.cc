// The final names of a run with the Windows set: each entry's name as its
// rules give it, unless a Windows volume would refuse it beside the names
// decided before it, then the copy name Windows itself would give it. Most
// entries keep an ASCII name that meets no other: one pass over each
// listing, in the order of its keys, hashes such names and finds any two
// that are one, and each of them then costs a look at what that pass left.

#include "scan/windows_final_names.h"

#include "system/system_calls.h"

namespace glyphmender {

namespace {

// FUSE reports 255 bytes for ntfs-3g and exfat-fuse, which take up to 255
// UTF-16 units; the kernel lets FUSE names be 1024 bytes long.
constexpr std::size_t kFuseNameBytes = 1024;

}  // namespace

void WindowsFinalNames::directory_entered(DirectoryListing* listing) {
  if (depth_ == stack_.size()) stack_.emplace_back();
  Directory& d = stack_[depth_++];
  top_ = &d;
  // What the last directory at this depth left, if anything.
  if (d.listing() != nullptr || !d.owned_ends.empty()) reset(d);
  if (listing != nullptr) {
    d.listed.fill(*listing);
  }
}

void WindowsFinalNames::reset(Directory& d) {
  d.listed.clear();
  d.renamed_away.clear();
  d.finals.clear();
  d.owned.clear();
  d.owned_ends.clear();
}

void WindowsFinalNames::directory_left() {
  if (depth_ > 0) --depth_;
  top_ = depth_ > 0 ? &stack_[depth_ - 1] : nullptr;
}

WindowsFinalNames::Directory& WindowsFinalNames::current() {
  // An entry outside any listed directory (a base that is a plain name)
  // gets a directory of its own.
  if (depth_ == 0) directory_entered();
  return stack_[depth_ - 1];
}

const NameLimits& WindowsFinalNames::limits_of(WalkedEntry& entry) {
  const dev_t device = entry.directory().device;
  for (const auto& [known, limits] : limits_) {
    if (known == device) return limits;
  }
  NameLimits limits;
  const std::string_view directory = entry.path().substr(0, entry.name_start());
  const std::string parent = directory.empty() ? std::string(".") : std::string(directory);
  FileSystemInfo fs;
  if (sys_.file_system_at(parent.c_str(), fs) == 0) {
    limits.bytes =
        fs.type == kFuseSuperMagic ? kFuseNameBytes : static_cast<std::size_t>(fs.name_limit);
  }
  limits_.emplace_back(device, limits);
  return limits_.back().second;
}

bool WindowsFinalNames::meets_a_new_name(const Directory& d, const FoldedName& folded) {
  for (const bool ntfs : {true, false}) {
    const bool met = d.finals.any_of(probe_of(folded.hash_on(ntfs)), [&](const NameSlot& slot) {
      return slot_may_be(slot, folded, ntfs) &&
             fold_on(owned_name(d, slot.name), ntfs) == folded.on(ntfs);
    });
    if (met) return true;
  }
  return false;
}

bool WindowsFinalNames::meets_a_final(Directory& d, const WalkedEntry& entry,
                                      const FoldedName& folded) {
  if (meets_a_new_name(d, folded)) return true;
  if (listing_of(d, entry) == nullptr) return false;
  // An entry before this one keeps its name unless it was renamed.
  const std::size_t own = entry.index();
  return meets_a_listed(d, own, folded, [&](std::size_t other) {
    return !d.was_renamed(other) && d.listing()->precedes(other, own);
  });
}

bool WindowsFinalNames::free_for(Directory& d, const WalkedEntry& entry, const FoldedName& folded) {
  // No other entry here has the name, or one it is one name with (the
  // name itself among them): the entry's own name does not count.
  if (listing_of(d, entry) != nullptr &&
      meets_a_listed(d, entry.index(), folded, [](std::size_t) { return true; })) {
    return false;
  }
  return !meets_a_new_name(d, folded);
}

void WindowsFinalNames::add_final(Directory& d, const WalkedEntry& entry,
                                  std::string_view final_name, const FoldedName& folded) {
  const bool listed = listing_of(d, entry) != nullptr;
  // A listed entry that keeps its name is a final name as it is listed.
  if (listed && final_name == entry.name()) return;
  const auto name = static_cast<std::uint32_t>(d.owned_ends.size());
  d.owned.append(final_name);
  d.owned_ends.push_back(static_cast<std::uint32_t>(d.owned.size()));
  if (!folded.apart) {
    d.finals.add({key_of(folded.ntfs_hash, kOnBoth), name});
  } else {
    d.finals.add({key_of(folded.ntfs_hash, kOnNtfs), name});
    d.finals.add({key_of(folded.exfat_hash, kOnExfat), name});
  }
  if (!listed) return;
  const std::size_t own = entry.index();
  if (d.renamed_away.empty()) d.renamed_away.assign(d.listing()->size(), false);
  d.renamed_away[own] = true;
  // An entry after this one that the walk would not take, its name one
  // with the new name: it is to yield, so the walk takes it.
  DirectoryListing& listing = *d.listing();
  for (;;) {
    const std::size_t met = d.listed.meeting(own, folded, [&](std::size_t other) {
      return !listing.walks(other) && listing.precedes(own, other);
    });
    if (met == DirectoryListing::npos) return;
    listing.walk_also(met);
  }
}

void WindowsFinalNames::refuse(WalkedEntry& entry, std::string_view final_name,
                               std::string_view reason) {
  refusals_.push_back(
      {std::string(entry.path().substr(0, entry.name_start())), std::string(final_name), reason});
}

std::string_view WindowsFinalNames::final_name_past_quick_test(WalkedEntry& entry,
                                                               std::string_view desired) {
  Directory& d = current();
  const DirectoryListing* listing = entry.siblings();
  // A name the quick test would pass but for the new names made before it:
  // free unless one of them has its hash.
  const std::string_view name = entry.name();
  if (desired.data() == name.data() && listing != nullptr && listing == d.listing()) {
    const std::size_t i = entry.index();
    const std::uint32_t key = d.listed.key(i);
    if (d.listed.may_keep(i) &&
        !d.finals.any_of(key >> 2, [&](const NameSlot& slot) { return same_key(slot.key, key); })) {
      return name;
    }
  }
  return final_name_in_full(d, entry, desired);
}

std::string_view WindowsFinalNames::final_name_in_full(Directory& d, WalkedEntry& entry,
                                                       std::string_view desired) {
  const DirectoryListing* listing = listing_of(d, entry);
  const std::string_view name = entry.name();
  const NameLimits& limits = limits_of(entry);
  FoldedName& folded = folded_;
  folded.fold(desired);
  // Taken: another entry has the name and keeps it up to this rename (one
  // listed before this entry that was renamed away has freed it), or an
  // earlier final name is one name with it.
  bool taken = false;
  if (desired != name && listing) {
    const std::size_t at = d.listed.index_of(desired, folded);
    taken = at != DirectoryListing::npos && !d.was_renamed(at);
  }
  taken = taken || meets_a_final(d, entry, folded);
  std::string_view final_name = desired;
  if (taken || !fits(desired, limits)) {
    // The copy name Windows gives, "a (2).jpg", fitted to the limits: the
    // first free one.
    // A copy name cut to fit may come out as the entry's own name: free
    // for it only when no final name decided before it is one with it.
    for (unsigned copy = taken ? 2 : 1;; ++copy) {
      final_ = windows_copy_name(desired, copy, limits);
      folded.fold(final_);
      if (final_ == name ? !meets_a_final(d, entry, folded) : free_for(d, entry, folded)) break;
    }
    final_name = final_;
  }
  add_final(d, entry, final_name, folded);
  if (entry.is_link()) refuse(entry, final_name, "a symbolic link, which exFAT cannot hold");
  switch (entry.special()) {
    case DirectoryListing::Special::None:
      break;
    case DirectoryListing::Special::Fifo:
      refuse(entry, final_name, "a FIFO, which exFAT cannot hold");
      break;
    case DirectoryListing::Special::Socket:
      refuse(entry, final_name, "a socket, which exFAT cannot hold");
      break;
    case DirectoryListing::Special::Device:
      refuse(entry, final_name, "a device file, which exFAT cannot hold");
      break;
  }
  return final_name;
}

void WindowsFinalNames::skipped(WalkedEntry& entry) {
  refuse(entry, entry.name(), "not valid UTF-8");
}

}  // namespace glyphmender
