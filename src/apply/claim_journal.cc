// The journal of placeholder claims: before each one, one write of the
// directory's path, the name and the time into this run's own small file;
// after it, one byte. A run killed in between leaves the note, and its lock
// is gone with it, so the next run knows the note for an ended run's.

#include "apply/claim_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace glyphmender {

namespace {

constexpr std::string_view kPrefix = "claims-";
// A placeholder is made within microseconds of its note; times on FAT and
// exFAT come in whole or even seconds.
constexpr std::int64_t kSlackSeconds = 2;

// The directory's path without links, as the kernel knows it, or "".
std::string path_of(int dir) {
  char buffer[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(dir);
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

// mkdir -p with mode 0700 for what it makes.
bool make_directories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// A note as written: "C", the time, a line break, the path, NUL, the name,
// NUL. A cleared note starts with "-".
struct Note {
  std::int64_t time = 0;
  std::string path;
  std::string name;
};

bool parse_note(std::string_view text, Note& note) {
  if (!text.starts_with('C')) return false;
  const std::size_t line = text.find('\n');
  const std::size_t path_end = text.find('\0', line + 1);
  const std::size_t name_end =
      path_end == std::string_view::npos ? std::string_view::npos : text.find('\0', path_end + 1);
  if (line == std::string_view::npos || name_end == std::string_view::npos) return false;
  note.time = 0;
  for (std::size_t i = 1; i < line; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    note.time = note.time * 10 + (text[i] - '0');
  }
  note.path = text.substr(line + 1, path_end - line - 1);
  note.name = text.substr(path_end + 1, name_end - path_end - 1);
  return true;
}

// A note whose directory is missing may be of a volume not mounted now:
// it is kept this long.
constexpr std::int64_t kMissingDirectorySeconds = std::int64_t{30} * 24 * 60 * 60;

// Whether the note may still name an empty placeholder: an empty file or
// directory stands there, or its directory is missing (and the note
// young); unknown counts yes.
bool may_be_placeholder(const Note& note) {
  const std::string path = note.path + "/" + note.name;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return true;
    if (lstat(note.path.c_str(), &st) == 0) return false;
    return errno != ENOENT || std::time(nullptr) - note.time < kMissingDirectorySeconds;
  }
  if (S_ISREG(st.st_mode)) return st.st_size == 0;
  if (!S_ISDIR(st.st_mode)) return false;
  DIR* dir = opendir(path.c_str());
  if (!dir) return true;
  bool empty = true;
  while (const dirent* d = readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  closedir(dir);
  return empty;
}

}  // namespace

std::string claim_journal_directory(const char* xdg_state_home, const char* home) {
  if (xdg_state_home && xdg_state_home[0] == '/')
    return std::string(xdg_state_home) + "/glyphmender";
  if (home && home[0] == '/') return std::string(home) + "/.local/state/glyphmender";
  return {};
}

FileClaimJournal::~FileClaimJournal() {
  // A killed run's note of a claim that a later rename (or the user)
  // finished since goes with the next run that ends, claims or not.
  if (fd_ < 0) {
    sweep_ended({}, {}, 0);
    return;
  }
  unlink(own_path_.c_str());
  close(fd_);
}

bool FileClaimJournal::open_own() {
  if (fd_ >= 0) return true;
  if (failed_ || state_dir_.empty() || !make_directories(state_dir_)) {
    failed_ = true;
    return false;
  }
  // A name no other run holds: one that ended may have left its own.
  for (int n = 0; n < 100 && fd_ < 0; ++n) {
    // Built by appending: GCC 12 at -O3 warns falsely of "a" + string.
    own_path_ = state_dir_;
    own_path_.append("/").append(kPrefix).append(std::to_string(getpid()));
    if (n > 0) own_path_.append("-").append(std::to_string(n));
    fd_ = open(own_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (fd_ >= 0) {
      unlink(own_path_.c_str());
      close(fd_);
      fd_ = -1;
    }
    failed_ = true;
    return false;
  }
  // What ended runs left with nothing to finish goes now.
  sweep_ended({}, {}, 0);
  return true;
}

void FileClaimJournal::note(int dir, std::string_view name) {
  if (!open_own()) return;
  const std::string path = path_of(dir);
  if (path.empty()) {
    clear();
    return;
  }
  std::string text = "C";
  text.append(std::to_string(std::time(nullptr))).append("\n").append(path);
  text += '\0';
  text.append(name);
  text += '\0';
  // One write, so that a kill leaves the whole note or the one before.
  if (pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) clear();
}

void FileClaimJournal::clear() {
  if (fd_ < 0 || pwrite(fd_, "-", 1, 0) == 1) return;
  // A note that cannot be cleared must not outlive its claim: an empty
  // journal holds none.
  if (ftruncate(fd_, 0) != 0) {
    unlink(own_path_.c_str());
    close(fd_);
    fd_ = -1;
    failed_ = true;
  }
}

bool FileClaimJournal::left_by_ended_run(int dir, std::string_view name,
                                         std::int64_t mtime_seconds) {
  const std::string path = path_of(dir);
  return !path.empty() && sweep_ended(path, name, mtime_seconds);
}

bool FileClaimJournal::sweep_ended(std::string_view path, std::string_view name,
                                   std::int64_t mtime_seconds) {
  DIR* journals = state_dir_.empty() ? nullptr : opendir(state_dir_.c_str());
  if (!journals) return false;
  bool found = false;
  while (const dirent* d = readdir(journals)) {
    const std::string file = state_dir_ + "/" + d->d_name;
    if (!std::string_view(d->d_name).starts_with(kPrefix) || file == own_path_) continue;
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A run that still lives holds its file locked.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    char buffer[8192];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    Note note;
    if (n <= 0 || !parse_note({buffer, static_cast<std::size_t>(n)}, note)) {
      unlink(file.c_str());  // an ended run's, with no claim left open
      continue;
    }
    if (!found && !path.empty() && note.path == path && note.name == name &&
        mtime_seconds >= note.time - kSlackSeconds && mtime_seconds <= note.time + kSlackSeconds) {
      unlink(file.c_str());
      found = true;
      continue;
    }
    // Nothing left to finish unless an empty placeholder may stand there.
    if (!may_be_placeholder(note)) unlink(file.c_str());
  }
  closedir(journals);
  return found;
}

}  // namespace glyphmender
