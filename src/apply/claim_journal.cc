// The journal of placeholder claims: before a placeholder is made, one
// write of its directory, name, time and mark into this run's own small
// file; after the claim, one byte. A run killed in between leaves the note,
// and its lock is gone with it, so the next run knows the note for an ended
// run's, and the mark for that of the very file that run made.

#include "apply/claim_journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <random>
#include <string_view>
#include <vector>

namespace glyphmender {

namespace {

// A run's journal, once it is locked and may be seen; and its name while it
// is made, which no sweep takes for a live one.
constexpr std::string_view kPrefix = "claims-";
constexpr std::string_view kUnlockedPrefix = ".new-claims-";
// A note is one directory path and one name: more than this is no note.
constexpr std::size_t kNoteLimit = std::size_t{16} * 1024;
// A note that cannot be checked (its directory missing, as on a volume not
// mounted now, or on a volume this run does not work on), and a journal
// that holds no note one can read, are kept this long.
constexpr std::int64_t kKeptSeconds = std::int64_t{30} * 24 * 60 * 60;
// A journal still being made is locked an instant after it appears; one
// that stayed unlocked this long, or whose run (by the process number in
// its name) is gone, belongs to a run killed in that instant.
constexpr std::int64_t kUnlockedSeconds = std::int64_t{60} * 60;
// The marks: even seconds (FAT and exFAT keep no odd ones) from 2000 on,
// some eight years of them. A user's program gives a file it makes the
// time it makes it, never one of these.
constexpr std::int64_t kMarkBase = 946'684'800;
constexpr std::int64_t kMarkSpan = std::int64_t{1} << 27;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::int64_t now() { return std::time(nullptr); }

bool is_old(std::int64_t then) { return then <= now() - kKeptSeconds; }

// Whether the process that made the journal still being made, ".new-claims-
// PID-N", is gone.
bool maker_gone(std::string_view file) {
  file.remove_prefix(kUnlockedPrefix.size());
  pid_t pid = 0;
  std::size_t at = 0;
  for (; at < file.size() && file[at] >= '0' && file[at] <= '9' && pid < 100'000'000; ++at) {
    pid = pid * 10 + (file[at] - '0');
  }
  return at > 0 && at < file.size() && file[at] == '-' && pid > 0 && kill(pid, 0) != 0 &&
         errno == ESRCH;
}

// Whether a directory at `path` is the effective user's.
bool owned_by_me(SystemCalls& sys, const std::string& path) {
  NameStatus status;
  return sys.target_status(AT_FDCWD, path.c_str(), status) == 0 &&
         status.kind == NameStatus::Kind::Directory && status.owner == geteuid();
}

// The same for a directory that may not exist yet: the nearest ancestor
// that does must be the user's.
bool makeable_by_me(SystemCalls& sys, std::string path) {
  for (;;) {
    NameStatus status;
    const int error = sys.target_status(AT_FDCWD, path.c_str(), status);
    if (error == 0) return status.kind == NameStatus::Kind::Directory && status.owner == geteuid();
    if (error != ENOENT) return false;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    path.resize(slash);
  }
}

}  // namespace

bool is_noted_placeholder(const ClaimNote& note, const NameStatus& found) {
  return found.kind == NameStatus::Kind::Regular && found.size == 0 &&
         found.device == note.device && found.mtime_seconds == note.mark &&
         found.mtime_nanoseconds == 0;
}

std::string claim_journal_directory(const char* xdg_state_home, const char* home,
                                    SystemCalls& sys) {
  if (xdg_state_home && xdg_state_home[0] == '/' && makeable_by_me(sys, xdg_state_home)) {
    return std::string(xdg_state_home) + "/glyphmender";
  }
  if (!home || home[0] != '/') return {};
  if (owned_by_me(sys, home)) return std::string(home) + "/.local/state/glyphmender";
  // Another user's HOME, as sudo -E and su -m leave it: that user's files
  // are not this run's to read or to make, so the run's own home serves.
  const passwd* me = getpwuid(geteuid());
  if (me && me->pw_dir && me->pw_dir[0] == '/' && owned_by_me(sys, me->pw_dir)) {
    return std::string(me->pw_dir) + "/.local/state/glyphmender";
  }
  return {};
}

FileClaimJournal::FileClaimJournal(SystemCalls& sys, std::string state_dir, Access access)
    : sys_(sys), state_dir_(std::move(state_dir)), access_(access) {
  std::random_device random;
  mark_ = kMarkBase + 2 * static_cast<std::int64_t>(random() % kMarkSpan);
}

FileClaimJournal::~FileClaimJournal() {
  if (own_fd_ >= 0) drop_own();
  // A killed run's note of a claim that a later rename (or the user)
  // finished since goes with the next run that ends, claims or not, once a
  // run works on that file system.
  if (access_ == Access::ReadWrite) sweep();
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
  sweep();
  return true;
}

void FileClaimJournal::drop_own() {
  // Removed while still locked: no other run takes it for an ended one's.
  sys_.unlink(state_fd_, own_name_.c_str(), false);
  sys_.close(own_fd_);
  own_fd_ = -1;
  own_name_.clear();
}

bool FileClaimJournal::write_own(const ClaimNote& note) {
  // One write, so that a kill leaves the whole note or the one before.
  if (sys_.write_at(own_fd_, render_claim_note(note), 0) == 0) return true;
  clear();
  return false;
}

void FileClaimJournal::worked_on(dev_t device) {
  if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) {
    devices_.push_back(device);
  }
}

std::optional<std::int64_t> FileClaimJournal::note(int dir, dev_t device, std::string_view name) {
  worked_on(device);
  if (!open_own()) return {};
  ClaimNote note;
  if (sys_.path_of(dir, note.directory) != 0 || !note.directory.starts_with('/')) return {};
  note.time = now();
  note.name = name;
  note.device = device;
  note.mark = mark_;
  if (!write_own(note)) return {};
  return mark_;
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

void FileClaimJournal::read_journals(bool living) {
  const int state = open_state(false);
  if (state < 0) return;
  NameStatus now_status;
  if (sys_.fstat(state, now_status) != 0) return;
  const bool changed = !journals_read_ || now_status.mtime_seconds != read_at_seconds_ ||
                       now_status.mtime_nanoseconds != read_at_nanoseconds_;
  if (!changed && !living) return;
  std::vector<std::string> files;
  if (changed) {
    if (sys_.list(state, files) != 0) return;
    journals_.clear();
    journals_read_ = true;
    read_at_seconds_ = now_status.mtime_seconds;
    read_at_nanoseconds_ = now_status.mtime_nanoseconds;
  } else {
    for (const Journal& journal : journals_) {
      if (journal.living) files.push_back(journal.file);
    }
    std::erase_if(journals_, [](const Journal& journal) { return journal.living; });
  }
  const uid_t me = geteuid();
  for (const std::string& file : files) {
    const bool unlocked = file.starts_with(kUnlockedPrefix);
    if ((!unlocked && !file.starts_with(kPrefix)) || file == own_name_) continue;
    int fd = -1;
    if (sys_.open_at(state, file.c_str(), kReadFlags, fd) != 0) continue;
    // Only a regular file of this user, whose run no longer holds it (a
    // shared lock is granted) and which still stands at its name, is an
    // ended run's journal: anything else is left as it is. A living run
    // holds its own exclusively; the lock is shared so that another run
    // looking at the same instant does not make an ended journal look
    // living to this one. One still being made is not even locked.
    Journal journal{file, {}, {}, false, unlocked, 0};
    NameStatus held;
    NameStatus named;
    if (sys_.fstat(fd, held) != 0 || held.kind != NameStatus::Kind::Regular || held.owner != me ||
        (unlocked && held.mtime_seconds > now() - kUnlockedSeconds && !maker_gone(file))) {
      sys_.close(fd);
      continue;
    }
    journal.mtime = held.mtime_seconds;
    if (sys_.lock(fd, false) != 0) {
      journal.living = true;
    } else if (sys_.status(state, file.c_str(), named) != 0 || !named.same_inode(held) ||
               sys_.read_at(fd, 0, kNoteLimit, journal.text) != 0) {
      sys_.close(fd);
      continue;
    }
    sys_.close(fd);
    journal.note = parse_claim_note(journal.text);
    journals_.push_back(std::move(journal));
  }
}

int FileClaimJournal::reopen_ended(const Journal& journal) {
  int fd = -1;
  if (sys_.open_at(state_fd_, journal.file.c_str(), kReadFlags, fd) != 0) return -1;
  NameStatus held;
  NameStatus named;
  std::string text;
  if (sys_.fstat(fd, held) != 0 || held.kind != NameStatus::Kind::Regular ||
      held.owner != geteuid() || sys_.lock(fd, false) != 0 ||
      sys_.status(state_fd_, journal.file.c_str(), named) != 0 || !named.same_inode(held) ||
      sys_.read_at(fd, 0, kNoteLimit, text) != 0 || text != journal.text) {
    sys_.close(fd);
    return -1;
  }
  return fd;
}

bool FileClaimJournal::remove_ended(const Journal& journal) {
  const int fd = reopen_ended(journal);
  if (fd < 0) return false;
  const bool removed = sys_.unlink(state_fd_, journal.file.c_str(), false) == 0;
  sys_.close(fd);
  return removed;
}

const FileClaimJournal::Journal* FileClaimJournal::leftover_of(int dir, std::string_view name,
                                                               const NameStatus& found) {
  std::string path;
  if (sys_.path_of(dir, path) != 0) return nullptr;
  const auto find = [&]() -> const Journal* {
    for (const Journal& journal : journals_) {
      if (!journal.living && journal.note && journal.note->directory == path &&
          journal.note->name == name && is_noted_placeholder(*journal.note, found)) {
        return &journal;
      }
    }
    return nullptr;
  };
  read_journals(false);
  if (const Journal* journal = find()) return journal;
  // A run living when the journals were read may have ended since.
  if (std::none_of(journals_.begin(), journals_.end(),
                   [](const Journal& journal) { return journal.living; })) {
    return nullptr;
  }
  read_journals(true);
  return find();
}

bool FileClaimJournal::take_leftover(int dir, std::string_view name, const NameStatus& found) {
  if (access_ == Access::ReadOnly) return false;
  worked_on(found.device);
  const Journal* leftover = leftover_of(dir, name, found);
  if (!leftover) return false;
  const Journal taken = *leftover;
  // Noted as this run's before the ended run's note goes, so that a kill at
  // any instant leaves a note of it; if two runs do so at once, only the
  // one whose removal succeeds takes it.
  ClaimNote note = *taken.note;
  note.time = now();
  if (!open_own() || !write_own(note)) return false;
  if (!remove_ended(taken)) {
    clear();
    return false;
  }
  std::erase_if(journals_, [&](const Journal& journal) { return journal.file == taken.file; });
  return true;
}

bool FileClaimJournal::holds_leftover(int dir, std::string_view name, const NameStatus& found) {
  worked_on(found.device);
  return leftover_of(dir, name, found) != nullptr;
}

void FileClaimJournal::sweep() {
  if (access_ == Access::ReadOnly) return;
  read_journals(false);
  if (state_fd_ < 0) return;
  std::vector<std::string> gone;
  for (const Journal& journal : journals_) {
    if (journal.living) continue;
    bool remove = false;
    if (journal.unlocked) {
      remove = true;  // one being made is not read before it is old
    } else if (!journal.note) {
      remove = journal.text.empty() || journal.text[0] == '-' || is_old(journal.mtime);
    } else if (std::find(devices_.begin(), devices_.end(), journal.note->device) ==
               devices_.end()) {
      // On a volume this run does not work on, whose daemon may not even
      // answer: not looked at.
      remove = is_old(journal.note->time);
    } else {
      // Nothing left to finish unless that very placeholder may stand there.
      const ClaimNote& note = *journal.note;
      NameStatus there;
      const std::string path = note.directory + "/" + note.name;
      const int error = sys_.status(AT_FDCWD, path.c_str(), there);
      if (error == 0) {
        remove = !is_noted_placeholder(note, there);
      } else if (error == ENOENT) {
        NameStatus parent;
        remove = sys_.status(AT_FDCWD, note.directory.c_str(), parent) == 0 || is_old(note.time);
      }
    }
    if (remove && remove_ended(journal)) gone.push_back(journal.file);
  }
  std::erase_if(journals_, [&](const Journal& journal) {
    return std::find(gone.begin(), gone.end(), journal.file) != gone.end();
  });
}

}  // namespace glyphmender
