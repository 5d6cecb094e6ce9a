// The real system calls behind the renames' seam. Each is repeated when a
// signal interrupts it, a bounded number of times: the run stops between
// two renames, never inside one, and a call that is interrupted again and
// again fails like any other.

#include "system/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "frame/repeat_interrupted.h"
#include "system/open_checked.h"
#include "system/open_directory.h"

namespace glyphmender {

namespace {

#ifndef RENAME_NOREPLACE
// Turns each operation of the SystemCalls interface into Linux calls. Most methods return 0 or an
// errno value and hand results back through reference parameters; the watch, the lease check and
// the checked open have results of their own. Status calls reach one NameStatus by two routes,
// stat and statx, whose fields are filled to compare equal. Two pairs of calls depend on order: a
// write lease is taken before its break is asked about, and a watch is added before its events are
// read. The inotify instance and its seen flag are shared by all watches, so one watch is followed
// at a time.
constexpr unsigned kRenameNoReplace = 1;
#else
constexpr unsigned kRenameNoReplace = RENAME_NOREPLACE;
#endif

// 0, or the error of a call that returned -1; EINTR repeats it, unless the
// process has been asked to stop.
template <class Call>
int retried(Call call) {
  // The call's own value decides: -1 means errno is read, anything else is success. Callers
  // therefore assign the result inside the lambda, which leaves the descriptor or byte count of
  // the last attempt in their variable.
  return repeat_interrupted(call, process_stop());
}

// Takes every pending SIGIO; whether one told the break of a lease on `fd`.
bool take_lease_breaks(int fd) {
  // SIGIO must already be blocked, or it would be delivered instead of staying pending for
  // sigtimedwait. The zero timeout makes the wait a poll, so the loop ends as soon as nothing is
  // pending.
  sigset_t lease_breaks;
  sigemptyset(&lease_breaks);
  sigaddset(&lease_breaks, SIGIO);
  const timespec now = {0, 0};
  siginfo_t info = {};
  bool broken = false;
  while (sigtimedwait(&lease_breaks, &info, &now) == SIGIO) {
    // The loop goes on after a match to empty the queue. Breaks on other descriptors are taken and
    // dropped too, so this serves one lease at a time, and a break already told is not told again.
    if (info.si_fd == fd && info.si_code == POLL_MSG) broken = true;
  }
  return broken;
}

// Takes the mode from stat and statx alike, as both use the same type bits. Block and character
// devices become one kind.
NameStatus::Kind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return NameStatus::Kind::Directory;
  if (S_ISREG(mode)) return NameStatus::Kind::Regular;
  if (S_ISLNK(mode)) return NameStatus::Kind::Link;
  if (S_ISFIFO(mode)) return NameStatus::Kind::Fifo;
  if (S_ISSOCK(mode)) return NameStatus::Kind::Socket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return NameStatus::Kind::Device;
  return NameStatus::Kind::Other;
}

FileSystemInfo info_of(const struct statfs& fs) {
  return {static_cast<long>(fs.f_type), static_cast<long>(fs.f_namelen)};
}

NameStatus status_of(const struct stat& st) {
  NameStatus status;
  status.kind = kind_of(st.st_mode);
  status.device = st.st_dev;
  status.inode = st.st_ino;
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.mtime_seconds = st.st_mtim.tv_sec;
  status.mtime_nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  status.ctime_seconds = st.st_ctim.tv_sec;
  status.ctime_nanoseconds = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
  status.owner = st.st_uid;
  // Drops the type bits but keeps set-user-ID, set-group-ID and sticky: 0100644 gives 0644, and
  // 0104755 gives 04755.
  status.permissions = st.st_mode & 07777;
  return status;
}

class RealSystemCalls final : public SystemCalls {
 public:
  ~RealSystemCalls() override {
    if (watches_ >= 0) ::close(watches_);
  }

  int open_directory(int at, std::string_view path, int flags, int& fd) override {
    // A repeat after a signal starts the whole path again, since the walk by components closes its
    // own descriptors when it fails. On failure `fd` is left at -1.
    return retried([&] { return fd = open_directory_at(at, path, flags); });
  }
  CheckedOpen open_checked(std::string_view path, const FileTime& since) override {
    return open_without_newer_links(path, since);
  }
  int fstat(int fd, NameStatus& status) override {
    struct stat st;
    if (const int error = retried([&] { return ::fstat(fd, &st); })) return error;
    status = status_of(st);
    return 0;
  }
  int rename_no_replace(int dir, const char* from, const char* to) override {
    // The flag makes the kernel check and rename in one step: if `to` exists the call fails with
    // EEXIST and nothing is replaced. A file system without support for the flag answers EINVAL.
    return retried([&] { return syscall(SYS_renameat2, dir, from, dir, to, kRenameNoReplace); });
  }
  int rename(int dir, const char* from, const char* to) override {
    // Unlike rename_no_replace, this replaces an existing `to` without a word.
    return retried([&] { return ::renameat(dir, from, dir, to); });
  }
  int link(int dir, const char* from, const char* to) override {
    // With flags 0 a symbolic link is itself given the second name, not its target. An existing
    // `to` fails with EEXIST.
    return retried([&] { return ::linkat(dir, from, dir, to, 0); });
  }
  int unlink(int dir, const char* name, bool directory) override {
    return retried([&] { return ::unlinkat(dir, name, directory ? AT_REMOVEDIR : 0); });
  }
  int open_at(int dir, const char* name, int flags, int& fd) override {
    // The mode 0600 counts only when `flags` ask for a file to be created; the umask can still
    // take bits from it.
    return retried([&] { return fd = ::openat(dir, name, flags, 0600); });
  }
  // Linux has released the descriptor even when close reports EINTR, so that counts as success.
  int close(int fd) override {
    // Repeating a close after EINTR could close a descriptor opened since.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }
  int take_write_lease(int fd) override {
    // The break is told by SIGIO, which the run keeps blocked: it waits
    // here, pending, naming the descriptor, until lease_broken takes it.
    if (::fcntl(fd, F_SETSIG, SIGIO) != 0) return errno;
    // This must come before the lease is set: emptying the queue afterwards could swallow a break
    // of the new lease. No descriptor is -1, so here the call only drains.
    take_lease_breaks(-1);  // those of earlier leases
    return retried([&] { return ::fcntl(fd, F_SETLEASE, F_WRLCK); });
  }
  bool lease_broken(int fd) override { return take_lease_breaks(fd); }
  int watch(int fd) override {
    // By the descriptor's own name in /proc: the very file opened, not
    // whatever stands at its name by now. A name of it removed while it is
    // open shows only as a change of its link count (IN_ATTRIB).
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    constexpr unsigned kUses = IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    if (watches_ < 0) watches_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watches_ < 0) return -1;
    // Starts the new watch with a clean flag; a use seen under the previous watch must not count
    // against this file.
    seen_ = false;
    const int watch = inotify_add_watch(watches_, path.c_str(), kUses);
    return watch < 0 ? -1 : watch;
  }
  // Reads all queued events without waiting and tells whether any use was seen since watch. The
  // answer stays true on later calls until the next watch. Events do not say which process caused
  // them, so the caller's own opens or renames of the file count as well.
  bool used_elsewhere(int watch) override {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(watches_, buffer, sizeof buffer);
      // The instance is non-blocking, so an empty queue ends the loop with -1 and EAGAIN.
      if (got <= 0) return seen_;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Events vary in length: a fixed head, then `len` bytes of name. Stepping by the head
        // alone would land inside a name.
        at += static_cast<ssize_t>(sizeof *event + event->len);
        // Events of earlier watches, ended by unwatch, are left behind.
        if (event->wd == watch && !(event->mask & IN_IGNORED)) seen_ = true;
        // An overflow event carries no watch of its own (its wd is -1), so it is tested apart from
        // the line above. Lost events might have been uses, hence the cautious answer.
        if (event->mask & IN_Q_OVERFLOW) seen_ = true;  // events were lost
      }
    }
  }
  void unwatch(int watch) override { inotify_rm_watch(watches_, watch); }
  int set_times(int fd, std::int64_t seconds) override {
    // The access time and the modification time both get the same whole second, with no
    // nanoseconds.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return retried([&] { return ::futimens(fd, times); });
  }
  int settle(int dir, const char* name) override {
    const std::string slashed = std::string(name) + "/";
    // Never 0: the kernel refuses a removal of "NAME/" that is no directory
    // removal before the file system sees it.
    const int error = retried([&] { return ::unlinkat(dir, slashed.c_str(), 0); });
    // A 0 from the kernel would mean a name was removed, so even that is handed on as an error.
    return error != 0 ? error : EIO;
  }
  int status(int dir, const char* name, NameStatus& status) override {
    // Describes the name itself, a link included, and lets a network file system answer from its
    // cache instead of asking the server.
    struct statx st;
    constexpr unsigned kMask =
        STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_UID;
    if (const int error = retried([&] {
          return ::statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kMask, &st);
        })) {
      return error;
    }
    status.kind = kind_of(st.stx_mode);
    // statx gives the device in two halves; joined by makedev they compare equal to the st_dev
    // that status_of stores.
    status.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    status.inode = st.stx_ino;
    status.size = st.stx_size;
    status.mtime_seconds = st.stx_mtime.tv_sec;
    status.mtime_nanoseconds = st.stx_mtime.tv_nsec;
    status.ctime_seconds = st.stx_ctime.tv_sec;
    status.ctime_nanoseconds = st.stx_ctime.tv_nsec;
    status.owner = st.stx_uid;
    status.permissions = st.stx_mode & 07777;
    return 0;
  }
  int target_status(int dir, const char* name, NameStatus& status) override {
    struct stat st;
    // Flags 0 follow links, so a link whose target is gone gives ENOENT here while status still
    // describes the link.
    if (const int error = retried([&] { return ::fstatat(dir, name, &st, 0); })) return error;
    status = status_of(st);
    return 0;
  }
  // Fills only the device and the inode; the other fields of `status` keep what they held. The
  // empty name with AT_EMPTY_PATH asks about the descriptor itself.
  int identity(int fd, NameStatus& status) override {
    struct statx st;
    if (const int error = retried(
            [&] { return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &st); })) {
      return error;
    }
    status.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    status.inode = st.stx_ino;
    return 0;
  }
  int read_directory(int fd, char* buffer, std::size_t size, std::size_t& got) override {
    // Fills the buffer with raw variable-length records, "." and ".." among them. A `got` of 0 is
    // the end of the directory; on an error `got` is left untouched.
    const ssize_t n = ::getdents64(fd, buffer, size);
    if (n < 0) return errno;
    got = static_cast<std::size_t>(n);
    return 0;
  }
  int file_system(int fd, FileSystemInfo& info) override {
    struct statfs fs;
    if (const int error = retried([&] { return ::fstatfs(fd, &fs); })) return error;
    info = info_of(fs);
    return 0;
  }
  int file_system_at(const char* path, FileSystemInfo& info) override {
    struct statfs fs;
    if (const int error = retried([&] { return ::statfs(path, &fs); })) return error;
    info = info_of(fs);
    return 0;
  }
  int lock(int fd, bool exclusive) override {
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
    return retried([&] { return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); });
  }
  int write_at(int fd, std::string_view data, std::uint64_t offset) override {
    ssize_t n = 0;
    if (const int error = retried([&] {
          return n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
        })) {
      return error;
    }
    // A short write is an error here, although its first bytes have reached the file; write below
    // reports the count instead and leaves the rest to its caller.
    return static_cast<std::size_t>(n) == data.size() ? 0 : EIO;
  }
  int write(int fd, std::string_view data, std::size_t& written) override {
    ssize_t n = 0;
    written = 0;
    if (const int error = retried([&] { return n = ::write(fd, data.data(), data.size()); })) {
      return error;
    }
    written = static_cast<std::size_t>(n);
    return 0;
  }
  int read(int fd, char* buffer, std::size_t size, std::size_t& got) override {
    ssize_t n = 0;
    got = 0;
    if (const int error = retried([&] { return n = ::read(fd, buffer, size); })) return error;
    got = static_cast<std::size_t>(n);
    return 0;
  }
  int sync(int fd) override {
    return retried([&] { return ::fsync(fd); });
  }
  int stamp_now(int fd) override {
    // Null times mean the current time, set by the kernel; write access is enough for that, while
    // set_times needs the file's owner or privilege.
    return retried([&] { return ::futimens(fd, nullptr); });
  }
  int read_at(int fd, std::uint64_t offset, std::size_t limit, std::string& data) override {
    // Sized to the limit first so that pread can fill the string in place, then cut to what came.
    // With a limit of 10 and 4 bytes left in the file, the first read gets 4, the second 0, and
    // `data` ends with 4 bytes and no error.
    data.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
      ssize_t n = 0;
      if (const int error = retried([&] {
            return n = ::pread(fd, data.data() + got, limit - got,
                               static_cast<off_t>(offset + got));
          })) {
        data.clear();
        return error;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return 0;
  }
  int truncate(int fd, std::uint64_t size) override {
    return retried([&] { return ::ftruncate(fd, static_cast<off_t>(size)); });
  }
  int make_directory(int dir, const char* name) override {
    return retried([&] { return ::mkdirat(dir, name, 0700); });
  }
  int list(int dir, std::vector<std::string>& names) override {
    names.clear();
    int fd = -1;
    // Opening "." anew gives the listing its own read position and leaves `dir` open and unmoved.
    // It also works when `dir` is an O_PATH descriptor, which cannot be read itself.
    if (const int error =
            retried([&] { return fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); })) {
      return error;
    }
    // On success the stream owns `fd` and closedir closes it; only on failure is it closed by
    // hand.
    DIR* stream = fdopendir(fd);
    if (!stream) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared first and saved before closedir can change it. After an error `names` holds what
    // was read until then.
    errno = 0;
    while (const dirent* d = readdir(stream)) {
      const std::string_view name = d->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const int error = errno;
    closedir(stream);
    return error;
  }
  int path_of(int fd, std::string& path) override {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n < 0) return errno;
    // readlink cuts a long path without saying so and adds no final zero, so a full buffer is
    // taken as cut.
    if (static_cast<std::size_t>(n) >= sizeof buffer) return ENAMETOOLONG;
    path.assign(buffer, static_cast<std::size_t>(n));
    return 0;
  }
  int mount_points(std::vector<std::string>& points) override {
    points.clear();
    int fd = -1;
    if (const int error =
            retried([&] { return fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); })) {
      return error;
    }
    // The whole text is gathered before parsing, because a read may end in the middle of a line.
    std::string text;
    char buffer[16384];
    for (;;) {
      ssize_t n = 0;
      if (const int error = retried([&] { return n = ::read(fd, buffer, sizeof buffer); })) {
        ::close(fd);
        return error;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // After EINVAL, `points` may still hold the mount points of the lines before the bad one.
    return mount_points_of(text, points) ? 0 : EINVAL;
  }

 private:
  int watches_ = -1;   // the inotify instance, made at the first watch
  bool seen_ = false;  // the current watch has seen another program's use
};

}  // namespace

bool mount_points_of(std::string_view mountinfo, std::vector<std::string>& points) {
  points.clear();
  while (!mountinfo.empty()) {
    // Without a line break find gives npos, and the smaller value is then the end of the text. The
    // same bound below keeps remove_prefix within the text for a last line that has no line break.
    const std::size_t end = std::min(mountinfo.find('\n'), mountinfo.size());
    std::string_view line = mountinfo.substr(0, end);
    mountinfo.remove_prefix(std::min(end + 1, mountinfo.size()));
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...: the fifth field.
    for (int field = 0; field < 4; ++field) {
      // Each round cuts one field and its space: "21 1 8:1 / /home rw" is "/home rw" after four.
      // An empty or shorter line fails the whole parse.
      const std::size_t space = line.find(' ');
      if (space == std::string_view::npos) return false;
      line.remove_prefix(space + 1);
    }
    const std::string_view escaped = line.substr(0, line.find(' '));
    if (escaped.empty() || escaped[0] != '/') return false;
    // Space, tab, line break and backslash stand as three octal digits.
    std::string point;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
      const auto digit = [&](std::size_t at) {
        return at < escaped.size() && escaped[at] >= '0' && escaped[at] <= '7';
      };
      if (escaped[i] == '\\' && digit(i + 1) && digit(i + 2) && digit(i + 3)) {
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. Three characters are skipped here and the
        // loop skips the fourth. A backslash without three octal digits after it is kept as it
        // stands.
        point += static_cast<char>((escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 +
                                   (escaped[i + 3] - '0'));
        i += 3;
      } else {
        point += escaped[i];
      }
    }
    points.push_back(std::move(point));
  }
  return true;
}

SystemCalls& real_system_calls() {
  // Built at the first call and shared by every caller, so its inotify instance is one for the
  // process; it is closed when the process exits normally.
  static RealSystemCalls calls;
  return calls;
}

}  // namespace glyphmender
