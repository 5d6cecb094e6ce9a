// The report of what a Windows file system will still refuse after a run
// with the Windows set: the rules mend characters, trailing dots and
// spaces and device names, but not a name too long, a new name that is
// taken, two names one case apart, or a name that is not UTF-8.

#include "scan/windows_report.h"

#include <sys/vfs.h>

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

}  // namespace

void WindowsReport::directory_entered() {
  if (depth_ == stack_.size()) stack_.emplace_back();
  Directory& d = stack_[depth_++];
  d.folded.clear();
  d.planned.clear();
  d.name_limit = 0;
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
  std::string reason;
  std::string final_name(entry.name());
  if (new_name) {
    const long limit = name_limit(d, entry);
    if (static_cast<long>(new_name->size()) > limit) {
      reason = "longer than " + std::to_string(limit) + " bytes";
    } else if (taken(d, entry, *new_name)) {
      reason = "its new name is taken";
    } else {
      final_name = *new_name;
    }
    d.planned.insert(*new_name);
  }
  if (reason.empty() && utf16_length(final_name) > kWindowsNameUnits) {
    reason = "longer than " + std::to_string(kWindowsNameUnits) + " UTF-16 units";
  }
  const auto [first, added] = d.folded.emplace(fold_case(final_name), final_name);
  if (reason.empty() && !added) {
    const std::string_view path = entry.path();
    const std::string other = std::string(path.substr(0, entry.name_start())) + first->second;
    reason = "same name as " + render_quoted(other) + " when case is ignored";
  }
  if (!reason.empty()) refuse(entry, reason);
}

void WindowsReport::skipped(WalkedEntry& entry) { refuse(entry, "not valid UTF-8"); }

}  // namespace glyphmender
