// The directories the walk is inside: how each is opened, what the
// descriptor limit lets the stack hold, and whether a directory may be
// entered at all (each "**" enters a directory once, and never one it is
// already inside).

#include "scan/directory_stack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace glyphmender {

namespace {

// Descriptors held open for relative opens, at most: enough for any real
// tree's depth, and a modest table for the kernel.
constexpr std::size_t kMaxHeldDirectories = 256;
// Descriptors the walk needs beyond those it holds: the directory being
// read, and one spare.
constexpr std::size_t kDescriptorsInUse = 2;

// Levels kept past the top, with their listings' buffers, for the next
// directories read.
constexpr std::size_t kSpareLevels = 16;

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// How many directory descriptors the walk may hold, from the descriptor
// limit and the descriptors the process has open already.
std::size_t descriptor_budget() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kMaxHeldDirectories;
  }
  std::size_t open_now = 3;
  if (DIR* fds = opendir("/proc/self/fd")) {
    open_now = 0;
    while (const dirent* d = readdir(fds)) open_now += d->d_name[0] != '.';
    closedir(fds);
    open_now -= 1;  // the listing's own descriptor
  }
  const std::size_t needed = open_now + kDescriptorsInUse;
  if (limit.rlim_cur <= needed) return 0;
  return std::min<std::size_t>(limit.rlim_cur - needed, kMaxHeldDirectories);
}

}  // namespace

DirectoryStack::DirectoryStack(WalkPath& path, const StopToken& stop, const WalkOptions& options)
    : path_(path),
      stop_(stop),
      options_(options),
      sys_(*options.system),
      budget_(descriptor_budget()) {}

// The directory's device and inode, from what the kernel holds: on FUSE no
// request to the daemon, as a full status query would send.
int DirectoryStack::identify(int fd, DirectoryId& id) const {
  NameStatus status;
  if (const int error = sys_.identity(fd, status)) return error;
  id = {status.device, status.inode};
  return 0;
}

// Opens the directory at path_: relative to its parent, else by path; when
// the process has fewer descriptors than the limit promised, after giving
// back those held; when the path holds more links than one lookup follows,
// one component at a time. Returns 0 and the descriptor, or the error.
inline int DirectoryStack::open_listed(const Opening& how, bool& relative, int& fd) {
  int parent = how.parent_fd;
  // An entry of the innermost directory, whose descriptor went to deeper
  // levels: that directory is opened again, once, rather than every entry
  // by a path as long as the tree is deep.
  if (parent < 0 && how.name != nullptr) parent = hold_top_again();
  relative = parent >= 0 && how.name != nullptr;
  const int error = relative ? sys_.open_at(parent, how.name, kOpenFlags, fd)
                             : sys_.open_at(AT_FDCWD, path_.os_path(), kOpenFlags, fd);
  return error == 0 ? 0 : open_listed_again(error, relative, fd);
}

int DirectoryStack::open_listed_again(int error, bool& relative, int& fd) {
  if (error == EMFILE || error == ENFILE) {
    release_descriptors();
    relative = false;
    error = sys_.open_at(AT_FDCWD, path_.os_path(), kOpenFlags, fd);
  }
  if ((error == ELOOP || error == ENAMETOOLONG) && !relative) {
    error = open_below_nearest_held(kOpenFlags, fd);
  }
  return error;
}

// Opens the directory at path_ from the nearest directory on the stack that
// still holds its descriptor, one component at a time: a path through more
// links than one lookup follows opens that way, with no false ELOOP.
int DirectoryStack::open_below_nearest_held(int flags, int& fd) const {
  int at = AT_FDCWD;
  std::size_t held_length = 0;
  for (std::size_t i = depth_; i-- > 0;) {
    if (levels_[i]->listing.fd() >= 0) {
      at = levels_[i]->listing.fd();
      held_length = levels_[i]->path_length;
      break;
    }
  }
  std::string_view rest = path_.view().substr(held_length);
  if (at != AT_FDCWD) {
    while (rest.starts_with('/')) rest.remove_prefix(1);
  }
  return sys_.open_directory(at, rest, flags, fd);
}

int DirectoryStack::hold_top_again() {
  if (budget_ == 0 || depth_ == 0) return -1;
  WalkLevel& top = *levels_[depth_ - 1];
  if (top.listing.fd() >= 0) return top.listing.fd();
  // Nothing below the innermost directory holds its descriptor either.
  const std::string_view path = path_.view().substr(0, top.path_length);
  int fd = -1;
  if (sys_.open_directory(AT_FDCWD, path.empty() ? "." : path, kOpenFlags, fd) != 0) return -1;
  DirectoryId id;
  if (identify(fd, id) != 0 || !(id == top.id)) {
    // Not the directory listed: its entries are opened by path, as
    // before, and fail or not on their own.
    sys_.close(fd);
    return -1;
  }
  top.listing.adopt(fd);
  held_from_ = depth_ - 1;
  return fd;
}

void DirectoryStack::release_descriptors() {
  for (std::size_t i = 0; i < depth_; ++i) levels_[i]->listing.close();
  held_from_ = depth_;
  budget_ = 0;
}

// Whether walk `walk` may enter the directory: never one it is already
// inside (a cycle of links, reported), and never twice (its entries are
// listed under the path that reached it first). A directory counts as
// entered once its listing has been read, not before: one that could not
// be listed by the path that reached it first is tried again by the next.
// The levels of the walk's own component on top of the stack are all of
// this walk and all entered, so only a directory the walk entered before
// can be one of them: the rest cost no look down the stack, and a deep
// tree costs no time that grows with the square of its depth.
inline Admission DirectoryStack::admit(std::size_t component, std::size_t walk,
                                       const DirectoryId& id) {
  if (walk == 0 || !entered_.look_up(walk, id.device, id.inode)) return Admission::Entered;
  return entered_before(component, id);
}

Admission DirectoryStack::entered_before(std::size_t component, const DirectoryId& id) const {
  for (std::size_t i = depth_; i-- > 0 && levels_[i]->component == component;) {
    if (levels_[i]->id == id) return Admission::Cycle;
  }
  return Admission::AlreadyWalked;
}

Admission DirectoryStack::push(const Opening& how, std::size_t component, std::size_t walk,
                               int& error) {
  bool relative = false;
  int fd = -1;
  if ((error = open_listed(how, relative, fd)) != 0) {
    if (how.unconfirmed) {
      // Only the listing's type said "directory". In a directory that may
      // be read but not searched the status query fails too, and one that
      // vanished or became a file is no directory now: nothing to report.
      NameStatus status;
      const int failed = relative ? sys_.target_status(how.parent_fd, how.name, status)
                                  : sys_.target_status(AT_FDCWD, path_.os_path(), status);
      if (failed == 0 ? status.kind != NameStatus::Kind::Directory : failed != ENAMETOOLONG) {
        return Admission::NoDirectory;
      }
    }
    return Admission::Failed;
  }
  // A directory its parent's listing names by a true inode number is that
  // inode on the parent's device; any other is asked.
  DirectoryId id;
  const WalkLevel* parent = depth_ > 0 ? levels_[depth_ - 1].get() : nullptr;
  const bool listed = how.listed_inode != 0 && parent != nullptr && parent->lists_true_inodes;
  if (listed) {
    id = {parent->id.device, how.listed_inode};
  } else if (const int failed = identify(fd, id)) {
    error = failed;
    sys_.close(fd);
    return Admission::Failed;
  }
  if (const Admission answer = admit(component, walk, id); answer != Admission::Entered) {
    sys_.close(fd);
    return answer;
  }
  // A level left by an earlier directory keeps its buffers for this one.
  if (levels_.size() == depth_) levels_.push_back(std::make_unique<WalkLevel>(sys_));
  WalkLevel& level = *levels_[depth_];
  DirectoryListing& listing = level.listing;
  if (const int failed = listing.read(fd, options_.use_listing_types, stop_, options_.rules,
                                      options_.list_every_name)) {
    error = failed;
    return Admission::Failed;
  }
  if (walk != 0) entered_.enter();
  level.lists_true_inodes = listed || lists_true_inodes(listing.fd(), id.device);
  // The innermost directories hold their descriptors, as many as the
  // budget allows: the deepest level opens its entries relative to itself.
  if (budget_ == 0) {
    listing.close();
  } else if (depth_ - held_from_ >= budget_) {
    levels_[held_from_++]->listing.close();
  }
  // Names below "." are joined as bare names: keep the path empty.
  if (path_.is_dot()) path_.truncate(0);
  ++depth_;
  level.next = 0;
  level.stage = Stage::Entries;
  level.id = id;
  level.path_length = path_.size();
  level.component = component;
  level.walk = walk;
  return Admission::Entered;
}

bool DirectoryStack::lists_true_inodes(int fd, dev_t device) {
  if (fd < 0) return false;
  // ext2 to ext4, XFS and tmpfs list each entry by its own inode number;
  // Btrfs gives a subvolume's root another device, FUSE and overlays
  // whatever they choose.
  constexpr long kKeepInodes[] = {0xEF53, 0x58465342, 0x01021994};
  auto known = std::find_if(true_inodes_.begin(), true_inodes_.end(),
                            [&](const auto& kind) { return kind.first == device; });
  if (known == true_inodes_.end()) {
    FileSystemInfo info;
    const bool keeps = sys_.file_system(fd, info) == 0 &&
                       std::find(std::begin(kKeepInodes), std::end(kKeepInodes), info.type) !=
                           std::end(kKeepInodes);
    known = true_inodes_.insert(true_inodes_.end(), {device, keeps});
  }
  if (!known->second) return false;
  // A mount point's entry in its parent names the directory it covers.
  if (!mount_points_read_) {
    mount_points_read_ = true;
    mount_points_known_ = sys_.mount_points(mount_points_) == 0;
  }
  std::string path;
  if (!mount_points_known_ || sys_.path_of(fd, path) != 0 || !path.starts_with('/')) return false;
  if (!path.ends_with('/')) path += '/';
  return std::none_of(mount_points_.begin(), mount_points_.end(), [&](const std::string& point) {
    return point.size() > path.size() && point.starts_with(path);
  });
}

void DirectoryStack::pop() {
  const std::size_t walk = levels_[--depth_]->walk;
  levels_[depth_]->listing.close();
  // A walk whose first directory is left is over: nothing can ask what it
  // entered any more.
  if (walk != 0 && (depth_ == 0 || levels_[depth_ - 1]->walk != walk)) entered_.forget(walk);
  // A few levels past the top serve the walk's ups and downs; coming back
  // out of a deep chain of directories frees the rest.
  if (levels_.size() > depth_ + kSpareLevels) levels_.pop_back();
  held_from_ = std::min(held_from_, depth_);
}

}  // namespace glyphmender
