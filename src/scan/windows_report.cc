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

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words2 = std::uint64_t __attribute__((vector_size(16)));

// Sixteen name bytes with 'a' to 'z' folded to 'A' to 'Z'; other bytes,
// those past 0x7F of a name folded already included, stay as they are.
inline Words2 fold_ascii(Bytes16 bytes) {
  bytes -= reinterpret_cast<Bytes16>(static_cast<Bytes16>(bytes - 'a') < 26) & 0x20;
  return reinterpret_cast<Words2>(bytes);
}

inline bool all_ascii(Bytes16 bytes) {
  const Words2 words = reinterpret_cast<Words2>(bytes);
  return ((words[0] | words[1]) & 0x8080808080808080u) == 0;
}

// Sixteen bytes of a name, none past its end, folded and mixed into `h`.
inline std::uint64_t mix_chunk(std::uint64_t h, Bytes16 bytes) {
  const Words2 words = fold_ascii(bytes);
  return mix(mix(h, words[0]), words[1]);
}

// The last up to sixteen bytes of a name, zero past its end, mixed into `h`.
inline std::uint64_t mix_last_chunk(std::uint64_t h, Bytes16 bytes, std::size_t left) {
  const Words2 folded = fold_ascii(bytes);
  h = mix(h, folded[0]);
  if (left > 8) h = mix(h, folded[1]);
  return h | 1;
}

// The hash of a name once case is folded, never 0: its length, then each
// eight bytes of the folded name (the last zero-padded) with fold_ascii
// applied. ASCII names are folded on the way, others by fold_case first;
// ASCII letters fold the same either way.
[[gnu::noinline]] std::uint64_t folded_hash(std::string_view name, bool folded = false) {
  std::uint64_t h = name.size();
  for (std::size_t at = 0;; at += 16) {
    const std::size_t left = name.size() - at;
    Bytes16 bytes{};
    std::memcpy(&bytes, name.data() + at, std::min<std::size_t>(16, left));
    if (!folded && !all_ascii(bytes)) return folded_hash(fold_case(name), true);
    if (left <= 16) return mix_last_chunk(h, bytes, left);
    h = mix_chunk(h, bytes);
  }
}

// The last up to sixteen bytes of a listed name, from `at`, mixed into `h`
// as folded_hash does; 0 for bytes not ASCII. kKeep from 16 - n on keeps
// n bytes.
inline std::uint64_t mix_last_listed_chunk(std::uint64_t h, std::string_view name, std::size_t at) {
  static constexpr std::uint8_t kKeep[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::size_t left = name.size() - at;
  Bytes16 bytes;
  Bytes16 keep;
  std::memcpy(&bytes, name.data() + at, 16);
  std::memcpy(&keep, kKeep + 16 - left, 16);
  bytes &= keep;
  if (!all_ascii(bytes)) return 0;
  return mix_last_chunk(h, bytes, left);
}

// The same hash for a listed ASCII name longer than sixteen bytes, which
// the listing's padding lets us read sixteen bytes at a time past its end;
// 0 for a name not ASCII.
[[gnu::noinline]] std::uint64_t long_listed_ascii_folded_hash(std::string_view name) {
  std::uint64_t h = name.size();
  std::size_t at = 0;
  for (; name.size() - at > 16; at += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, name.data() + at, 16);
    if (!all_ascii(bytes)) return 0;
    h = mix_chunk(h, bytes);
  }
  return mix_last_listed_chunk(h, name, at);
}

// The same for any listed ASCII name; the common case, a name of sixteen
// bytes at most, without a loop or a call.
inline std::uint64_t listed_ascii_folded_hash(std::string_view name) {
  if (name.size() > 16) return long_listed_ascii_folded_hash(name);
  return mix_last_listed_chunk(name.size(), name, 0);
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

inline bool WindowsReport::seen_in_room(Directory& d, std::uint64_t hash) {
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

bool WindowsReport::seen_before(Directory& d, std::uint64_t hash) {
  if (2 * (d.used + 1) > d.folded.size()) grow(d);
  return seen_in_room(d, hash);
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
    if (fold_case(other) == folded && rewrite_name(other, rules_) == other) {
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
  return new_name > entry.name() || rewrite_name(new_name, rules_) == new_name;
}

void WindowsReport::refuse(WalkedEntry& entry, const std::string& reason) {
  lines_.push_back("Still refused by Windows: " + render_quoted(entry.path()) + " (" + reason +
                   ")\n");
}

void WindowsReport::entry(WalkedEntry& entry, const std::string* new_name) {
  // Most entries are listed, keep an ASCII name short enough for UTF-16,
  // and share its folded hash with no earlier one.
  if (!new_name && depth_ > 0 && entry.siblings() && entry.name().size() <= kWindowsNameUnits) {
    Directory& d = stack_[depth_ - 1];
    const std::uint64_t hash = listed_ascii_folded_hash(entry.name());
    if (hash != 0 && 2 * (d.used + 1) <= d.folded.size()) {
      if (seen_in_room(d, hash)) check_case(d, entry, entry.name());
      return;
    }
  }
  entry_in_full(current(), entry, new_name);
}

void WindowsReport::entry_in_full(Directory& d, WalkedEntry& entry, const std::string* new_name) {
  // Room for the whole listing at once: the table never grows then.
  if (d.folded.empty()) {
    std::size_t slots = 64;
    while (entry.siblings() && slots < 2 * entry.siblings()->size() + 2) slots *= 2;
    d.folded.assign(slots, 0);
  }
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
  const bool seen = seen_before(d, folded_hash(final_name));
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
