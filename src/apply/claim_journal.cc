// The journal of placeholder claims: once a placeholder stands, one write
// of its directory, name, time and inode into this run's own small file;
// after the claim, one byte. A run killed in between leaves the note, and
// its lock is gone with it, so the next run knows the note for an ended
// run's, and the inode for the very file that run made.

#include "apply/claim_journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>
#include <vector>

#include "apply/claim_note.h"

namespace glyphmender {

namespace {

// A run's journal, once it is locked and may be seen; and its name while it
// is made, which no sweep takes for a live one.
constexpr std::string_view kPrefix = "claims-";
constexpr std::string_view kUnlockedPrefix = ".new-claims-";
// A note is one directory path and one name: more than this is no note.
constexpr std::size_t kNoteLimit = std::size_t{16} * 1024;
// A note whose directory is missing may be of a volume not mounted now:
// it is kept this long.
constexpr std::int64_t kMissingDirectorySeconds = std::int64_t{30} * 24 * 60 * 60;
// A journal still being made is locked an instant after it appears; one
// that stayed unlocked this long belongs to a run killed in that instant.
constexpr std::int64_t kUnlockedSeconds = std::int64_t{60} * 60;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool is_placeholder(const ClaimNote& note, const NameStatus& found) {
  return found.kind == NameStatus::Kind::Regular && found.size == 0 &&
         found.device == note.device && (found.inode == note.inode || !note.inode_kept) &&
         found.ctime_seconds == note.ctime_seconds &&
         found.ctime_nanoseconds == note.ctime_nanoseconds;
}

// Whether a directory at `path`, or the one it would be made in, is the
// effective user's.
bool owned_by_me(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// The same for a directory that may not exist yet: the nearest ancestor
// that does must be the user's.
bool makeable_by_me(std::string path) {
  for (;;) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    if (errno != ENOENT) return false;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    path.resize(slash);
  }
}

}  // namespace

std::string claim_journal_directory(const char* xdg_state_home, const char* home) {
  if (xdg_state_home && xdg_state_home[0] == '/' && makeable_by_me(xdg_state_home)) {
    return std::string(xdg_state_home) + "/glyphmender";
  }
  if (!home || home[0] != '/') return {};
  if (owned_by_me(home)) return std::string(home) + "/.local/state/glyphmender";
  // Another user's HOME, as sudo -E and su -m leave it: that user's files
  // are not this run's to read or to make, so the run's own home serves.
  const passwd* me = getpwuid(geteuid());
  if (me && me->pw_dir && me->pw_dir[0] == '/' && owned_by_me(me->pw_dir)) {
    return std::string(me->pw_dir) + "/.local/state/glyphmender";
  }
  return {};
}

FileClaimJournal::FileClaimJournal(SystemCalls& sys, std::string state_dir, Access access)
    : sys_(sys), state_dir_(std::move(state_dir)), access_(access) {}

FileClaimJournal::~FileClaimJournal() {
  // A killed run's note of a claim that a later rename (or the user)
  // finished since goes with the next run that ends, claims or not.
  if (own_fd_ >= 0) {
    drop_own();
  } else if (access_ == Access::ReadWrite) {
    sweep_ended({}, {}, nullptr);
  }
  if (state_fd_ >= 0) sys_.close(state_fd_);
}

int FileClaimJournal::open_state(bool make) {
  if (state_fd_ >= 0 || state_unusable_) return state_fd_;
  if (!state_dir_.starts_with('/')) {
    state_unusable_ = true;
    return -1;
  }
  // Component by component from the root, each opened relative to the one
  // before; the last, the journal's own directory, never through a link.
  int dir = -1;
  if (sys_.open_directory(AT_FDCWD, "/", kDirectoryFlags, dir) != 0) return -1;
  std::string_view rest(state_dir_);
  while (!rest.empty()) {
    while (rest.starts_with('/')) rest.remove_prefix(1);
    if (rest.empty()) break;
    const std::size_t end = std::min(rest.find('/'), rest.size());
    const std::string name(rest.substr(0, end));
    rest.remove_prefix(end);
    const bool last = rest.find_first_not_of('/') == std::string_view::npos;
    const int flags = last ? kDirectoryFlags | O_NOFOLLOW : kDirectoryFlags;
    int next = -1;
    int error = sys_.open_at(dir, name.c_str(), flags, next);
    // Made only inside a directory of this user's.
    NameStatus parent;
    if (error == ENOENT && make && sys_.fstat(dir, parent) == 0 && parent.owner == geteuid()) {
      const int made = sys_.make_directory(dir, name.c_str());
      if (made == 0 || made == EEXIST) error = sys_.open_at(dir, name.c_str(), flags, next);
    }
    sys_.close(dir);
    if (error != 0) {
      // Missing, when not to be made, may be made by a later run.
      if (error != ENOENT || make) state_unusable_ = true;
      return -1;
    }
    dir = next;
  }
  NameStatus status;
  if (sys_.fstat(dir, status) != 0 || status.kind != NameStatus::Kind::Directory ||
      status.owner != geteuid() || (status.permissions & 022) != 0) {
    sys_.close(dir);
    state_unusable_ = true;
    return -1;
  }
  state_fd_ = dir;
  return state_fd_;
}

bool FileClaimJournal::open_own() {
  if (own_fd_ >= 0) return true;
  if (failed_ || access_ == Access::ReadOnly) return false;
  failed_ = true;  // until the journal stands
  const int state = open_state(true);
  if (state < 0) return false;
  // Made under a name no sweep reads, locked, and only then given the name
  // other runs look at, so that none can take it for an ended run's.
  const std::string pid = std::to_string(getpid());
  std::string unlocked;
  int fd = -1;
  for (int n = 0; n < 100 && fd < 0; ++n) {
    unlocked = std::string(kUnlockedPrefix) + pid + "-" + std::to_string(n);
    const int error = sys_.open_at(state, unlocked.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fd);
    if (error != 0 && error != EEXIST) return false;
    if (error != 0) fd = -1;
  }
  if (fd < 0) return false;
  if (sys_.lock(fd, true) != 0) {
    sys_.unlink(state, unlocked.c_str(), false);
    sys_.close(fd);
    return false;
  }
  for (int n = 0; n < 100 && own_name_.empty(); ++n) {
    std::string name = std::string(kPrefix) + pid;
    if (n > 0) name.append("-").append(std::to_string(n));
    const int error = sys_.link(state, unlocked.c_str(), name.c_str());
    if (error == 0) own_name_ = std::move(name);
    if (error != 0 && error != EEXIST) break;
  }
  sys_.unlink(state, unlocked.c_str(), false);
  if (own_name_.empty()) {
    sys_.close(fd);
    return false;
  }
  own_fd_ = fd;
  failed_ = false;
  // What ended runs left with nothing to finish goes now.
  sweep_ended({}, {}, nullptr);
  return true;
}

void FileClaimJournal::drop_own() {
  // Removed while still locked: no other run takes it for an ended one's.
  sys_.unlink(state_fd_, own_name_.c_str(), false);
  sys_.close(own_fd_);
  own_fd_ = -1;
  own_name_.clear();
}

void FileClaimJournal::note(int dir, std::string_view name, const NameStatus& made) {
  if (!open_own()) return;
  ClaimNote note;
  if (sys_.path_of(dir, note.directory) != 0 || !note.directory.starts_with('/')) {
    clear();
    return;
  }
  note.time = std::time(nullptr);
  note.name = name;
  note.device = made.device;
  note.inode = made.inode;
  note.ctime_seconds = made.ctime_seconds;
  note.ctime_nanoseconds = made.ctime_nanoseconds;
  note.inode_kept = inode_kept(dir, made.device);
  // One write, so that a kill leaves the whole note or the one before.
  if (sys_.write_at(own_fd_, render_claim_note(note), 0) != 0) clear();
}

void FileClaimJournal::clear() {
  if (own_fd_ < 0 || sys_.write_at(own_fd_, "-", 0) == 0) return;
  // A note that cannot be cleared must not outlive its claim: an empty
  // journal holds none.
  if (sys_.truncate(own_fd_, 0) != 0) {
    drop_own();
    failed_ = true;
  }
}

bool FileClaimJournal::inode_kept(int dir, dev_t device) {
  for (const auto& [known, kept] : inodes_kept_) {
    if (known == device) return kept;
  }
  FileSystemInfo info;
  const bool kept = sys_.file_system(dir, info) != 0 || info.type != kFuseSuperMagic;
  inodes_kept_.emplace_back(device, kept);
  return kept;
}

bool FileClaimJournal::take_leftover(int dir, std::string_view name, const NameStatus& found) {
  if (access_ == Access::ReadOnly) return false;
  std::string path;
  return sys_.path_of(dir, path) == 0 && sweep_ended(path, name, &found);
}

bool FileClaimJournal::holds_leftover(int dir, std::string_view name, const NameStatus& found) {
  std::string path;
  return sys_.path_of(dir, path) == 0 && sweep_ended(path, name, &found, true);
}

bool FileClaimJournal::sweep_ended(std::string_view directory, std::string_view name,
                                   const NameStatus* found, bool keep) {
  const int state = open_state(false);
  if (state < 0) return false;
  std::vector<std::string> files;
  if (sys_.list(state, files) != 0) return false;
  const uid_t me = geteuid();
  bool taken = false;
  for (const std::string& file : files) {
    const bool unlocked = file.starts_with(kUnlockedPrefix);
    if ((!unlocked && !file.starts_with(kPrefix)) || file == own_name_) continue;
    int fd = -1;
    if (sys_.open_at(state, file.c_str(), kReadFlags, fd) != 0) continue;
    // Only a regular file of this user, whose run no longer holds it (a
    // shared lock is granted) and which still stands at its name, is an
    // ended run's journal: anything else is left as it is. A living run
    // holds its own exclusively; the lock is shared so that another run
    // sweeping at the same instant does not make an ended journal look
    // living to this one, which would then refuse its placeholder.
    NameStatus held;
    NameStatus named;
    std::string text;
    if (sys_.fstat(fd, held) != 0 || held.kind != NameStatus::Kind::Regular || held.owner != me ||
        (unlocked && held.mtime_seconds > std::time(nullptr) - kUnlockedSeconds) ||
        sys_.lock(fd, false) != 0 || sys_.status(state, file.c_str(), named) != 0 ||
        !named.same_inode(held) || sys_.read_start(fd, kNoteLimit, text) != 0) {
      sys_.close(fd);
      continue;
    }
    bool remove = !keep && (unlocked || text.empty() || text[0] == '-');
    if (const auto note = remove ? std::nullopt : parse_claim_note(text)) {
      if (!taken && found && note->directory == directory && note->name == name &&
          is_placeholder(*note, *found)) {
        // Only the run whose removal succeeds takes the note over.
        taken = keep || sys_.unlink(state, file.c_str(), false) == 0;
        sys_.close(fd);
        continue;
      }
      if (keep) {
        sys_.close(fd);
        continue;
      }
      // Nothing left to finish unless that very placeholder may stand there.
      NameStatus there;
      const std::string path = note->directory + "/" + note->name;
      const int error = sys_.status(AT_FDCWD, path.c_str(), there);
      if (error == 0) {
        remove = !is_placeholder(*note, there);
      } else if (error == ENOENT) {
        NameStatus parent;
        const std::int64_t now = std::time(nullptr);
        const bool young = note->time > now || now - note->time < kMissingDirectorySeconds;
        remove = sys_.status(AT_FDCWD, note->directory.c_str(), parent) == 0 || !young;
      }
    }
    if (remove) sys_.unlink(state, file.c_str(), false);
    sys_.close(fd);
  }
  return taken;
}

}  // namespace glyphmender
