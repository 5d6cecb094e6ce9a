#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/open_checked.h"

namespace glyphmender {

// What the run looks at in one name: what it is, which inode it names, its
// size and times (a placeholder is recognised by them), and whose it is.
struct NameStatus {
  enum class Kind : std::uint8_t { Directory, Regular, Link, Fifo, Socket, Device, Other };
  Kind kind = Kind::Other;
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_seconds = 0;
  std::uint32_t mtime_nanoseconds = 0;
  std::int64_t ctime_seconds = 0;
  std::uint32_t ctime_nanoseconds = 0;
  uid_t owner = 0;
  mode_t permissions = 0;  // the mode's permission bits

  bool same_inode(const NameStatus& other) const {
    return device == other.device && inode == other.inode;
  }
  // The same inode, not changed since: its status-change time is the same.
  bool same_file(const NameStatus& other) const {
    return same_inode(other) && ctime_seconds == other.ctime_seconds &&
           ctime_nanoseconds == other.ctime_nanoseconds;
  }
};

// What statfs tells of a file system.
struct FileSystemInfo {
  long type = 0;        // f_type
  long name_limit = 0;  // f_namelen, in bytes
};
inline constexpr long kFuseSuperMagic = 0x65735546;

// The system calls the run makes on the user's tree (the walk, the undo's
// checks, the renames) and on its own state (the claim journal), behind one
// interface so that tests can script what the file system and other
// programs do at each of them. Each that returns an error number returns 0
// or the error; such a call interrupted by a signal is repeated, a bounded
// number of times, unless the run is stopping: then it fails with EINTR,
// and no wait outlives the signal. close and read_directory are not
// repeated (the descriptor is gone either way; the walk decides whether to
// read again), nor are the calls that answer a question without failing
// (watch, used_elsewhere, lease_broken). Names are single components inside
// the directory open on `dir` unless a call says otherwise.
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  // Opens a directory by path relative to `at` (AT_FDCWD: the working
  // directory), following links, as open_directory_at does: a path through
  // more links than one lookup follows, or longer than a path may be, still
  // opens.
  virtual int open_directory(int at, std::string_view path, int flags, int& fd) = 0;
  // Opens the directory at the absolute `path` following only the links
  // made before `since`, as open_without_newer_links does.
  virtual CheckedOpen open_checked(std::string_view path, const FileTime& since) = 0;
  virtual int fstat(int fd, NameStatus& status) = 0;

  // renameat2 with RENAME_NOREPLACE, and the plain renameat that replaces.
  virtual int rename_no_replace(int dir, const char* from, const char* to) = 0;
  virtual int rename(int dir, const char* from, const char* to) = 0;
  virtual int link(int dir, const char* from, const char* to) = 0;
  // unlinkat; with `directory`, AT_REMOVEDIR (which removes only an empty one).
  virtual int unlink(int dir, const char* name, bool directory) = 0;
  // openat, with mode 0600 for a file it creates; `dir` may be AT_FDCWD and
  // `name` a path.
  virtual int open_at(int dir, const char* name, int flags, int& fd) = 0;
  virtual int close(int fd) = 0;
  // A write lease on an open file; EAGAIN while another descriptor holds
  // the file open.
  virtual int take_write_lease(int fd) = 0;
  // Whether another program's open has begun to break the lease taken on
  // `fd` since it was taken (such an open waits for the close).
  virtual bool lease_broken(int fd) = 0;
  // Starts watching the file open on `fd` for another program's use of it
  // (an open, a write, its removal or a move): the watch, or -1 where none
  // can be had. used_elsewhere says whether such a use has been seen since.
  virtual int watch(int fd) = 0;
  virtual bool used_elsewhere(int watch) = 0;
  virtual void unwatch(int watch) = 0;
  // Gives the open file the modification (and access) time `seconds`, in
  // whole seconds: the mark a placeholder is known by.
  virtual int set_times(int fd, std::int64_t seconds) = 0;
  // Returns once every change that another program began in the directory
  // before the call (a name made, removed or renamed) has ended, so that a
  // look after it sees that change: on FUSE a removal or a rename is
  // otherwise invisible to a look while the daemon works on it. It takes
  // the directory's lock as a removal would and never removes anything (an
  // unlinkat of "NAME/", which the kernel refuses once it holds the lock,
  // after looking NAME up as it stands; with NAME one the kernel knows,
  // that costs FUSE no request). The kernel's refusal is returned.
  virtual int settle(int dir, const char* name) = 0;
  // The name's status, not following a link, from what the kernel holds
  // when it holds it: on FUSE this costs no request to the daemon once the
  // name has been looked up, and still sees every change made through this
  // machine. `dir` may be AT_FDCWD and `name` a path.
  virtual int status(int dir, const char* name, NameStatus& status) = 0;

  // The status of what the name leads to, following links; `dir` may be
  // AT_FDCWD and `name` a path.
  virtual int target_status(int dir, const char* name, NameStatus& status) = 0;
  // The device and inode of what `fd` has open (the rest of `status` is
  // left as it was), from what the kernel holds: on FUSE no request to the
  // daemon, as fstat would send.
  virtual int identity(int fd, NameStatus& status) = 0;
  // One getdents64 into `buffer`: `got` bytes of records, 0 at the end.
  virtual int read_directory(int fd, char* buffer, std::size_t size, std::size_t& got) = 0;

  // statfs of the file system the descriptor is on, or the path is on.
  virtual int file_system(int fd, FileSystemInfo& info) = 0;
  virtual int file_system_at(const char* path, FileSystemInfo& info) = 0;

  // For the run's own files (the claim journal, the record):
  // flock without waiting, EWOULDBLOCK while another descriptor holds it;
  virtual int lock(int fd, bool exclusive) = 0;
  // one pwrite of all of `data` at `offset` (a short one fails with EIO);
  virtual int write_at(int fd, std::string_view data, std::uint64_t offset) = 0;
  // one write of `data` where the descriptor stands: `written` bytes, which
  // may be fewer (a full disk, a pipe);
  virtual int write(int fd, std::string_view data, std::size_t& written) = 0;
  // the file's bytes from `offset` on, up to `limit`;
  virtual int read_at(int fd, std::uint64_t offset, std::size_t limit, std::string& data) = 0;
  // one read into `buffer`: `got` bytes, 0 at the end;
  virtual int read(int fd, char* buffer, std::size_t size, std::size_t& got) = 0;
  virtual int truncate(int fd, std::uint64_t size) = 0;
  // fsync: what was written reaches the disk;
  virtual int sync(int fd) = 0;
  // the file's modification and access times set to now, as the kernel
  // stamps them (fstat then tells the stamp);
  virtual int stamp_now(int fd) = 0;
  // mkdirat with mode 0700;
  virtual int make_directory(int dir, const char* name) = 0;
  // every name in the directory open on `dir` but "." and "..";
  virtual int list(int dir, std::vector<std::string>& names) = 0;
  // the path of what `fd` has open, as the kernel knows it (no links).
  virtual int path_of(int fd, std::string& path) = 0;
  // Where file systems are mounted, as this process sees them: every mount
  // point's absolute path.
  virtual int mount_points(std::vector<std::string>& points) = 0;
};

// The calls themselves.
SystemCalls& real_system_calls();

// The mount points /proc/self/mountinfo's text names, into `points`; false
// when a line is not of its form.
bool mount_points_of(std::string_view mountinfo, std::vector<std::string>& points);

}  // namespace glyphmender
