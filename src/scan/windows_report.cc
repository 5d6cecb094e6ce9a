// The report of what a Windows file system will still refuse after a run
// with the Windows set: the rules mend characters, trailing dots and
// spaces and device names, but not a name too long, a new name that is
// taken, two names one case apart, or a name that is not UTF-8.

#include "scan/windows_report.h"

#include <sys/vfs.h>

#include <cstring>

#include "frame/render_quoted.h"
#include "frame/windows_case.h"
#include "rewrite/rewrite_name.h"

namespace glyphmender {

namespace {

// What NTFS and exFAT take, in UTF-16 units.
constexpr std::size_t kWindowsNameUnits = 255;
// FUSE reports 255 bytes for ntfs-3g and exfat-fuse, which take up to 255
// UTF-16 units; the kernel lets FUSE names be 1024 bytes long.
constexpr long kFuseSuperMagic = 0x65735546;
constexpr long kFuseNameBytes = 1024;

std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
  h ^= word;
  h *= 0x9E3779B97F4A7C15u;
  return h ^ (h >> 29);
}

std::uint64_t folded_hash(std::string_view name, bool padded, bool folded = false);

// The hash of a name that is not all ASCII: of the name folded first.
[[gnu::noinline]] std::uint64_t folded_hash_of_folded(std::string_view name) {
  return folded_hash(fold_case(name), false, true);
}

// The hash of the name once case is folded, never 0. ASCII names are folded
// eight bytes at a time on the way, others through fold_case first; ASCII
// letters fold the same either way. With `padded`, at least seven readable
// bytes follow the name, as they do a listing's names.
inline std::uint64_t folded_hash(std::string_view name, bool padded, bool folded) {
  std::uint64_t h = name.size();
  for (std::size_t at = 0; at < name.size(); at += 8) {
    const std::size_t left = name.size() - at;
    std::uint64_t word = 0;
    if (padded) {
      std::memcpy(&word, name.data() + at, 8);
      if (left < 8) word &= (1ull << (8 * left)) - 1;
    } else {
      std::memcpy(&word, name.data() + at, std::min<std::size_t>(8, left));
    }
    if (!folded && (word & 0x8080808080808080u)) return folded_hash_of_folded(name);
    // 0x80 in each byte from 'a' to 'z', then 0x20 off those bytes; bytes
    // past 0x7F (in a folded name) are left alone.
    const std::uint64_t ascii = ~word & 0x8080808080808080u;
    const std::uint64_t above = (word & 0x7F7F7F7F7F7F7F7Fu) + 0x1F1F1F1F1F1F1F1Fu;
    const std::uint64_t beyond = (word & 0x7F7F7F7F7F7F7F7Fu) + 0x0505050505050505u;
    const std::uint64_t lower = above & ~beyond & ascii;
    h = mix(h, word - (lower >> 2));
  }
  return h | 1;
}

}  // namespace

void WindowsReport::directory_entered() {
  if (depth_ == stack_.size()) stack_.emplace_back();
  Directory& d = stack_[depth_++];
  d.folded.clear();  // sized by the first entry
  d.used = 0;
  d.new_names.clear();
  d.unlisted.clear();
  d.planned.clear();
  d.name_limit = 0;
}

void WindowsReport::grow(Directory& d) {
  std::vector<std::uint64_t> bigger(2 * d.folded.size(), 0);
  for (const std::uint64_t h : d.folded) {
    if (h == 0) continue;
    std::size_t i = h & (bigger.size() - 1);
    while (bigger[i] != 0) i = (i + 1) & (bigger.size() - 1);
    bigger[i] = h;
  }
  d.folded.swap(bigger);
}

inline bool WindowsReport::seen_before(Directory& d, std::uint64_t hash) {
  if (2 * (d.used + 1) > d.folded.size()) grow(d);
  const std::size_t mask = d.folded.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (d.folded[i] == hash) return true;
    if (d.folded[i] == 0) {
      d.folded[i] = hash;
      ++d.used;
      return false;
    }
  }
}

std::string WindowsReport::earlier_same(const Directory& d, WalkedEntry& entry,
                                        std::string_view final_name) const {
  const std::string folded = fold_case(final_name);
  for (const auto* names : {&d.new_names, &d.unlisted}) {
    for (const std::string& other : *names) {
      if (other != final_name && fold_case(other) == folded) return other;
    }
  }
  // Or a name listed before this entry that keeps its name.
  const DirectoryListing* siblings = entry.siblings();
  for (std::size_t i = 0; siblings && i < siblings->size(); ++i) {
    const std::string_view other = siblings->name(i);
    if (other >= entry.name()) break;
    if (fold_case(other) == folded && rewrite_name(other, settings_) == other) {
      return std::string(other);
    }
  }
  return {};
}

void WindowsReport::directory_left() {
  if (depth_ > 0) --depth_;
}

WindowsReport::Directory& WindowsReport::current() {
  // An entry outside any listed directory (a base that is a plain name)
  // gets a directory of its own.
  if (depth_ == 0) directory_entered();
  return stack_[depth_ - 1];
}

long WindowsReport::name_limit(Directory& d, WalkedEntry& entry) {
  if (d.name_limit != 0) return d.name_limit;
  const std::string_view directory = entry.path().substr(0, entry.name_start());
  const std::string parent = directory.empty() ? std::string(".") : std::string(directory);
  struct statfs fs;
  d.name_limit = 255;
  if (statfs(parent.c_str(), &fs) == 0) {
    d.name_limit = fs.f_type == kFuseSuperMagic ? kFuseNameBytes : static_cast<long>(fs.f_namelen);
  }
  return d.name_limit;
}

bool WindowsReport::taken(Directory& d, WalkedEntry& entry, const std::string& new_name) const {
  if (d.planned.contains(new_name)) return true;
  if (!entry.has_sibling(new_name)) return false;
  // A sibling listed before this entry and renamed itself has left the name
  // free by the time this rename comes.
  return new_name > entry.name() || rewrite_name(new_name, settings_) == new_name;
}

void WindowsReport::refuse(WalkedEntry& entry, const std::string& reason) {
  lines_.push_back("Still refused by Windows: " + render_quoted(entry.path()) + " (" + reason +
                   ")\n");
}

void WindowsReport::entry(WalkedEntry& entry, const std::string* new_name) {
  Directory& d = current();
  // Room for the whole listing at once: the table never grows then.
  if (d.folded.empty()) {
    std::size_t slots = 64;
    while (entry.siblings() && slots < 2 * entry.siblings()->size() + 2) slots *= 2;
    d.folded.assign(slots, 0);
  }
  // Most entries are listed and keep a name short enough for UTF-16 that
  // shares its folded hash with no earlier one.
  if (!new_name && entry.siblings() && entry.name().size() <= kWindowsNameUnits) {
    if (seen_before(d, folded_hash(entry.name(), true))) check_case(d, entry, entry.name());
    return;
  }
  entry_in_full(d, entry, new_name);
}

void WindowsReport::entry_in_full(Directory& d, WalkedEntry& entry, const std::string* new_name) {
  std::string reason;
  std::string_view final_name = entry.name();
  if (new_name) {
    const long limit = name_limit(d, entry);
    if (static_cast<long>(new_name->size()) > limit) {
      reason = "longer than " + std::to_string(limit) + " bytes";
    } else if (taken(d, entry, *new_name)) {
      reason = "its new name is taken";
    } else {
      final_name = *new_name;
      d.new_names.push_back(*new_name);
    }
    d.planned.insert(*new_name);
  }
  // UTF-16 takes at most one unit per byte.
  if (reason.empty() && final_name.size() > kWindowsNameUnits &&
      utf16_length(final_name) > kWindowsNameUnits) {
    reason = "longer than " + std::to_string(kWindowsNameUnits) + " UTF-16 units";
  }
  const bool seen =
      seen_before(d, folded_hash(final_name, final_name.data() == entry.name().data() &&
                                                 entry.siblings() != nullptr));
  if (!entry.siblings() && final_name == entry.name()) d.unlisted.emplace_back(final_name);
  if (!reason.empty()) {
    refuse(entry, reason);
  } else if (seen) {
    check_case(d, entry, final_name);
  }
}

void WindowsReport::check_case(const Directory& d, WalkedEntry& entry,
                               std::string_view final_name) {
  const std::string other = earlier_same(d, entry, final_name);
  if (other.empty()) return;
  const std::string_view path = entry.path();
  std::string other_path(path.substr(0, entry.name_start()));
  other_path += other;
  refuse(entry, "same name as " + render_quoted(other_path) + " when case is ignored");
}

void WindowsReport::skipped(WalkedEntry& entry) { refuse(entry, "not valid UTF-8"); }

}  // namespace glyphmender
