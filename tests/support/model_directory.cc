// The in-memory directory behind the seam, with the POSIX answers the
// renames rely on: EEXIST for a taken name, ENOENT for a missing one, EPERM
// for a hard link to a directory, EISDIR and ENOTDIR for a rename between
// kinds.

#include "support/model_directory.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace glyphmender::testing {

using Kind = NameStatus::Kind;

// The new inode has no name until the caller binds one. Nothing ever erases from inodes_, so
// descriptors, watches and other names still resolve after a name is removed or replaced.
std::size_t ModelDirectory::make(Kind kind, const std::string& content) {
  const std::size_t inode = next_inode_++;
  inodes_[inode] = {kind, content, tick(), 0};
  return inode;
}

const ModelDirectory::Inode* ModelDirectory::at(const std::string& name) const {
  const auto it = names_.find(name);
  return it == names_.end() ? nullptr : &inodes_.at(it->second);
}

// A taken name is bound to a fresh inode: descriptors and hard links to the old one keep its
// content. write() is the way to change a file in place.
void ModelDirectory::file(const std::string& name, const std::string& content) {
  names_[name] = make(Kind::Regular, content);
}
void ModelDirectory::directory(const std::string& name) {
  names_[name] = make(Kind::Directory, "");
}
void ModelDirectory::symlink(const std::string& name) { names_[name] = make(Kind::Other, ""); }
void ModelDirectory::hard_link(const std::string& existing, const std::string& name) {
  names_[name] = names_.at(existing);
}
void ModelDirectory::placeholder_file(const std::string& name) {
  journal.note(kDirectory, kDevice, name);
  file(name, "");
  // Must follow file(), which stamps the new inode from the clock. That clock starts at
  // 1'700'000'000 and only rises, so no ordinary file gets the mark by itself.
  inodes_.at(names_.at(name)).mtime = ModelJournal::kMark;
  journal.end_run();
}

NameStatus ModelDirectory::status_of(std::size_t id) const {
  const Inode& inode = inodes_.at(id);
  NameStatus status;
  status.kind = inode.kind;
  status.device = kDevice;
  status.inode = id;
  status.size = inode.content.size();
  status.mtime_seconds = inode.mtime;
  status.ctime_seconds = inode.mtime;  // every change here is a write
  return status;
}

// One note is live at a time: a second call replaces the first. An empty result means that nothing
// was noted.
std::optional<std::int64_t> ModelJournal::note(int, dev_t, std::string_view name) {
  if (!keeps_notes || model_->process_gone()) return {};
  live_ = Note{std::string(name)};
  return kMark;
}
void ModelJournal::clear() {
  if (!model_->process_gone()) live_.reset();
}
void ModelJournal::end_run() {
  if (live_) ended_.push_back(*live_);
  live_.reset();
}
// All three must hold, so a file that another program has written to no longer counts: even
// write(name, "") leaves size 0 but moves the time from 1'000'000'000 to past 1'700'000'000.
bool ModelJournal::is_placeholder(const NameStatus& found) {
  return found.kind == NameStatus::Kind::Regular && found.size == 0 && found.mtime_seconds == kMark;
}
bool ModelJournal::holds_leftover(int, std::string_view name, const NameStatus& found) {
  return is_placeholder(found) && std::any_of(ended_.begin(), ended_.end(),
                                              [&](const Note& note) { return note.name == name; });
}
bool ModelJournal::take_leftover(int, std::string_view name, const NameStatus& found) {
  if (!is_placeholder(found) || model_->process_gone()) return false;
  for (auto it = ended_.begin(); it != ended_.end(); ++it) {
    if (it->name == name) {
      // Noted again as this run's before it is used.
      if (keeps_notes) live_ = *it;
      // Comes after the copy into live_, since erasing invalidates the iterator; the return then
      // leaves the loop before it could be advanced. One matching note goes, even if the name was
      // noted twice.
      ended_.erase(it);
      return true;
    }
  }
  return false;
}
void ModelDirectory::used(const std::string& name) {
  if (names_.contains(name)) inodes_[names_[name]].used_elsewhere = true;
}
void ModelDirectory::remove(const std::string& name) {
  // Has to come before the erase, because used() finds the inode through the name. A watch on the
  // removed file then reports the removal.
  used(name);
  names_.erase(name);
}
void ModelDirectory::open_elsewhere(const std::string& name) {
  if (!names_.contains(name)) file(name, "");
  Inode& inode = inodes_[names_[name]];
  // Nothing lowers this count, so take_write_lease() refuses the inode from here on.
  ++inode.opens_elsewhere;
  inode.used_elsewhere = true;
  // Recorded under the descriptor that holds the lease, where lease_broken() looks for it.
  if (inode.lease >= 0) lease_breaks_.insert(inode.lease);
}
void ModelDirectory::write(const std::string& name, const std::string& content) {
  Inode& inode = inodes_[names_.at(name)];
  inode.content = content;
  inode.mtime = tick();
  inode.used_elsewhere = true;
}

// Two passes: the first counts the names of each inode, the second writes the lines. With a and b
// on one inode holding "x" and c alone holding "y", the result is "a=x #1", "b=x #1", "c=y".
std::vector<std::string> ModelDirectory::entries() const {
  std::map<std::size_t, int> names_per_inode;
  for (const auto& [name, inode] : names_) ++names_per_inode[inode];
  std::map<std::size_t, int> shared;  // inode -> its number among shared ones
  std::vector<std::string> out;
  for (const auto& [name, id] : names_) {
    const Inode& inode = inodes_.at(id);
    std::string line = name;
    if (inode.kind == Kind::Regular) line += "=" + inode.content;
    if (inode.kind == Kind::Directory) line += "/";
    if (inode.kind == Kind::Other) line += "@";
    if (names_per_inode[id] > 1) {
      // The number is worked out before the insertion, so the first shared inode gets 0 + 1 = 1.
      // For a later name of the same inode emplace inserts nothing and hands back the number
      // already given.
      const auto [it, added] = shared.emplace(id, static_cast<int>(shared.size()) + 1);
      line += " #" + std::to_string(it->second);
    }
    out.push_back(line);
  }
  return out;
}

void ModelDirectory::before(const std::string& call, int nth, Action action) {
  script_[{call, nth}].before = std::move(action);
}
void ModelDirectory::after(const std::string& call, int nth, Action action) {
  script_[{call, nth}].after = std::move(action);
}
// A nonzero error replaces the call's effect, but actions set for the same call with before() and
// after() still run.
void ModelDirectory::fail(const std::string& call, int nth, int error) {
  script_[{call, nth}].error = error;
}
void ModelDirectory::end_after(std::size_t count) { calls_left_ = count; }
// Names, inodes and the log in `calls` outlive the process. The counts start over, so a script
// written after this numbers its calls from 1 again.
void ModelDirectory::revive() {
  journal.end_run();
  calls_left_ = SIZE_MAX;
  descriptors_.clear();  // the process's descriptors closed with it
  script_.clear();
  counts_.clear();
}

int ModelDirectory::enter(const std::string& name) {
  calls.push_back(name);
  // The call is already logged but not counted, and no script step runs. After end_after(2) two
  // calls go through and the third ends here.
  if (calls_left_ == 0) return ENOTCONN;
  // SIZE_MAX stands for no limit and is never counted down. The last permitted call brings this to
  // 0 before its effect runs, so process_gone() is already true during that effect.
  if (calls_left_ != SIZE_MAX) --calls_left_;
  const int nth = ++counts_[name];
  const auto it = script_.find({name, nth});
  if (it == script_.end()) return 0;
  if (it->second.before) it->second.before(*this);
  pending_after_ = it->second.after;
  return it->second.error;
}

void ModelDirectory::leave() {
  if (!pending_after_) return;
  // Taken out and reset before it runs: the action may itself make calls on the model, whose own
  // leave() would otherwise run it again.
  const Action action = std::move(pending_after_);
  pending_after_ = {};
  action(*this);
}

// Runs the effect of a call that the script lets through, then what the
// script says happens after it.
template <class Effect>
int ModelDirectory::call(const std::string& name, Effect effect) {
  const int entered = enter(name);
  const int result = entered != 0 ? entered : effect();
  leave();
  return result;
}

int ModelDirectory::open_directory(int, std::string_view, int flags, int& fd) {
  return call("open_directory", [&]() -> int {
    last_open_directory_flags = flags;
    fd = kDirectory;
    return 0;
  });
}

int ModelDirectory::fstat(int fd, NameStatus& status) {
  return call("fstat", [&]() -> int {
    if (fd == kDirectory) {
      status = {};
      status.kind = Kind::Directory;
      status.device = kDevice;
      // Made inodes are numbered from 100, so the directory's own number cannot clash with one of
      // them.
      status.inode = 1;
      return 0;
    }
    const auto it = descriptors_.find(fd);
    if (it == descriptors_.end()) return EBADF;
    // Goes from descriptor to inode without the name, so it still answers after a rename or
    // unlink.
    status = status_of(it->second);
    return 0;
  });
}

int ModelDirectory::rename_no_replace(int, const char* from, const char* to) {
  return call("rename_no_replace", [&]() -> int {
    // Tested before either name, so without the flag the answer is EINVAL even when the source is
    // missing.
    if (!takes_no_replace_flag) return EINVAL;
    if (!names_.contains(from)) return ENOENT;
    if (names_.contains(to)) return EEXIST;
    names_[to] = names_.at(from);
    names_.erase(from);
    return 0;
  });
}

int ModelDirectory::rename(int, const char* from, const char* to) {
  return call("rename", [&]() -> int {
    const Inode* source = at(from);
    if (!source) return ENOENT;
    if (const Inode* target = at(to)) {
      // Both names stay in place. Without this return, renaming a name to itself would reach the
      // erase below and lose the entry.
      if (names_.at(from) == names_.at(to)) return 0;  // POSIX: one entry, nothing to do
      const bool source_dir = source->kind == Kind::Directory;
      if (source_dir && target->kind != Kind::Directory) return ENOTDIR;
      if (!source_dir && target->kind == Kind::Directory) return EISDIR;
    }
    names_[to] = names_.at(from);
    names_.erase(from);
    return 0;
  });
}

int ModelDirectory::link(int, const char* from, const char* to) {
  return call("link", [&]() -> int {
    if (!has_hard_links) return EPERM;
    const Inode* source = at(from);
    if (!source) return ENOENT;
    // Comes before the directory test: a directory linked to a taken name gives EEXIST, not EPERM.
    if (names_.contains(to)) return EEXIST;
    if (source->kind == Kind::Directory) return EPERM;
    names_[to] = names_.at(from);
    return 0;
  });
}

int ModelDirectory::unlink(int, const char* name, bool directory) {
  return call("unlink", [&]() -> int {
    const Inode* inode = at(name);
    if (!inode) return ENOENT;
    if (directory && inode->kind != Kind::Directory) return ENOTDIR;
    if (!directory && inode->kind == Kind::Directory) return EISDIR;
    names_.erase(name);
    return 0;
  });
}

int ModelDirectory::open_at(int, const char* name, int flags, int& fd) {
  return call("open_at", [&]() -> int {
    const Inode* inode = at(name);
    // Applies to every kind, so an exclusive create on a symlink's name gives EEXIST rather than
    // the ELOOP below.
    if (inode && (flags & O_CREAT) && (flags & O_EXCL)) return EEXIST;
    if (!inode) {
      if (!(flags & O_CREAT)) return ENOENT;
      file(name, "");
    } else if (inode->kind == Kind::Other) {
      return ELOOP;
    } else if (inode->kind == Kind::Directory && !(flags & O_DIRECTORY)) {
      return EISDIR;
    } else if (inode->kind != Kind::Directory && (flags & O_DIRECTORY)) {
      return ENOTDIR;
    }
    // Numbers are not reused, so a closed descriptor gives EBADF instead of reaching a newer file.
    fd = next_fd_++;
    descriptors_[fd] = names_.at(name);
    return 0;
  });
}

int ModelDirectory::close(int fd) {
  return call("close", [&]() -> int {
    const auto it = descriptors_.find(fd);
    if (it == descriptors_.end()) return EBADF;
    Inode& inode = inodes_.at(it->second);
    if (inode.lease == fd) inode.lease = -1;  // a lease ends with its descriptor
    descriptors_.erase(it);
    return 0;
  });
}

int ModelDirectory::take_write_lease(int fd) {
  return call("take_write_lease", [&]() -> int {
    if (!has_leases) return EINVAL;
    const auto it = descriptors_.find(fd);
    if (it == descriptors_.end()) return EBADF;
    const std::size_t inode = it->second;
    // Counts the given descriptor too: 1 means it is the sole one on the inode, while a second
    // open_at() of the same file makes 2 and gives EAGAIN.
    const auto ours = std::count_if(descriptors_.begin(), descriptors_.end(),
                                    [&](const auto& d) { return d.second == inode; });
    Inode& leased = inodes_.at(inode);
    if (leased.opens_elsewhere > 0 || ours > 1) return EAGAIN;
    // Forgets breaks from before this lease, so that lease_broken() does not report them against
    // it.
    lease_breaks_.clear();
    leased.lease = fd;
    return 0;
  });
}

// Asking uses up the pending breaks of every descriptor, so a second call gives false until
// another open. The comparison with 1 turns the ENOTCONN of an ended process into false.
bool ModelDirectory::lease_broken(int fd) {
  return call("lease_broken", [&]() -> int {
           const bool broken = lease_breaks_.contains(fd);
           lease_breaks_.clear();
           return broken ? 1 : 0;
         }) == 1;
}

int ModelDirectory::watch(int fd) {
  // Needed ahead of call(), whose ENOTCONN is positive and would pass for a valid watch. Such an
  // attempt is not logged in `calls`.
  if (calls_left_ == 0) return -1;  // a process that is gone watches nothing
  return call("watch", [&]() -> int {
    const auto it = descriptors_.find(fd);
    if (!has_watches || it == descriptors_.end()) return -1;
    Inode& inode = inodes_.at(it->second);
    inode.watched = true;
    // Uses from before the watch do not count.
    inode.used_elsewhere = false;
    return static_cast<int>(it->second);  // the inode's number serves as the watch
  });
}

// Unlike lease_broken(), asking does not reset the answer. A watch of -1 matches no inode and
// gives false.
bool ModelDirectory::used_elsewhere(int watch) {
  return call("used_elsewhere", [&]() -> int {
           const auto it = inodes_.find(static_cast<std::size_t>(watch));
           return it != inodes_.end() && it->second.watched && it->second.used_elsewhere;
         }) == 1;
}

void ModelDirectory::unwatch(int watch) {
  call("unwatch", [&]() -> int {
    const auto it = inodes_.find(static_cast<std::size_t>(watch));
    if (it != inodes_.end()) it->second.watched = false;
    return 0;
  });
}

// Giving an empty regular file ModelJournal::kMark here is what makes is_placeholder() accept it.
int ModelDirectory::set_times(int fd, std::int64_t seconds) {
  return call("set_times", [&]() -> int {
    const auto it = descriptors_.find(fd);
    if (it == descriptors_.end()) return EBADF;
    inodes_.at(it->second).mtime = seconds;
    return 0;
  });
}

// Has no success case and changes nothing: a missing name gives ENOENT, a directory EISDIR, and a
// file or link ENOTDIR.
int ModelDirectory::settle(int, const char* name) {
  return call("settle", [&]() -> int {
    const Inode* inode = at(name);
    if (!inode) return ENOENT;
    return inode->kind == Kind::Directory ? EISDIR : ENOTDIR;
  });
}

// A link is reported as itself, with Kind::Other. On failure the caller's `status` is left
// untouched.
int ModelDirectory::status(int, const char* name, NameStatus& status) {
  return call("status", [&]() -> int {
    const auto it = names_.find(name);
    if (it == names_.end()) return ENOENT;
    status = status_of(it->second);
    return 0;
  });
}

}  // namespace glyphmender::testing
