// Planning an undo from a record of renames: each rename it says was made,
// the latest first, back to its old name, checked against the tree as it is
// now and listed like the pairs of any run.

#include "scan/undo_plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "frame/open_by_components.h"
#include "frame/os_error.h"
#include "frame/parse_quoted.h"
#include "frame/record_lines.h"
#include "frame/render_quoted.h"
#include "scan/plan_renames.h"

namespace glyphmender {

namespace {

bool skip(std::string_view line, std::size_t& pos, std::string_view text) {
  if (line.substr(pos, text.size()) != text) return false;
  pos += text.size();
  return true;
}

// `path` made absolute against `directory` (absolute itself).
std::string resolved(const std::string& directory, std::string path) {
  if (path.starts_with('/')) return path;
  std::string out = directory;
  if (!out.ends_with('/')) out += '/';
  return out.append(path);
}

// The paths of a "renamed" or "failed" line from `pos` on, and what
// follows them in `rest`; false when the line holds no such pair.
bool read_pair(std::string_view line, std::size_t pos, std::string& old_path, std::string& new_path,
               std::string_view& rest) {
  auto from = read_quoted(line, pos);
  if (!from || !skip(line, pos, kRecordArrow)) return false;
  auto to = read_quoted(line, pos);
  if (!to) return false;
  old_path = std::move(*from);
  new_path = std::move(*to);
  rest = line.substr(pos);
  return true;
}

std::string_view last_component(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// The renames back planned so far, in order: each moves what stands at its
// `from` to its `to`.
class PlannedMoves {
 public:
  void add(const std::string& from, const std::string& to) {
    by_to_[to].push_back(moves_.size());
    moves_.emplace_back(from, to);
  }

  // Where the entry that stands at `path` once the planned moves are made
  // stands now: a path at or below a move's `to` was at or below its
  // `from` before it, from the last move back to the first.
  std::string path_now(std::string path) const {
    for (std::size_t before = moves_.size();;) {
      const std::size_t move = latest_under(path, before);
      if (move == kNone) return path;
      path.replace(0, moves_[move].second.size(), moves_[move].first);
      before = move;
    }
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The latest move before `before` whose `to` is `path` or one of its
  // ancestors.
  std::size_t latest_under(const std::string& path, std::size_t before) const {
    std::size_t found = kNone;
    for (std::size_t end = path.size(); end > 0;) {
      const auto it = by_to_.find(path.substr(0, end));
      if (it != by_to_.end()) {
        const auto& moves = it->second;
        const auto at = std::lower_bound(moves.begin(), moves.end(), before);
        if (at != moves.begin() && (found == kNone || *(at - 1) > found)) found = *(at - 1);
      }
      const std::size_t slash = path.rfind('/', end - 1);
      end = slash == std::string::npos ? 0 : slash;
    }
    return found;
  }

  std::vector<std::pair<std::string, std::string>> moves_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_to_;
};

// The directory the pairs are checked in, kept open while consecutive
// pairs share it, with its names read once (as the scan reads them), so
// that checking a pair costs no system call.
class CheckedDirectory {
 public:
  CheckedDirectory() = default;
  CheckedDirectory(const CheckedDirectory&) = delete;
  CheckedDirectory& operator=(const CheckedDirectory&) = delete;
  ~CheckedDirectory() { close_open(); }

  // Opens `path` (links followed, however many) unless it is open: 0 or
  // the error.
  int open(std::string_view path) {
    if (fd_ >= 0 && path == path_) return 0;
    close_open();
    const std::string text(path);
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    fd_ = ::open(text.c_str(), kFlags);
    if (fd_ < 0 && (errno == ELOOP || errno == ENAMETOOLONG)) {
      fd_ = open_by_components(AT_FDCWD, text, kFlags);
    }
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
      const int error = errno;
      close_open();
      return error;
    }
    path_ = text;
    id_ = {st.st_dev, st.st_ino};
    read_names();
    return 0;
  }
  const DirectoryId& id() const { return id_; }

  // Why `name` cannot be renamed to `old_name` here now, or 0: the one is
  // missing, or the other is taken.
  int blocked(const std::string& name, const std::string& old_name) const {
    if (listed_) {
      if (!names_.contains(name)) return ENOENT;
      return names_.contains(old_name) ? EEXIST : 0;
    }
    // Not readable (search and write rights only): a status query each.
    struct stat st;
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (fstatat(fd_, old_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return errno == ENOENT ? 0 : errno;
  }

 private:
  void close_open() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    names_.clear();
    listed_ = false;
  }

  void read_names() {
    const int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
      if (fd >= 0) ::close(fd);
      return;
    }
    errno = 0;
    while (const dirent* d = readdir(dir)) names_.emplace(d->d_name);
    listed_ = errno == 0;
    closedir(dir);
    if (!listed_) names_.clear();
  }

  int fd_ = -1;
  std::string path_;
  DirectoryId id_;
  bool listed_ = false;  // names_ holds every name in it
  std::unordered_set<std::string> names_;
};

}  // namespace

std::variant<std::vector<RecordedRename>, std::size_t> read_record(std::string_view text) {
  std::vector<RecordedRename> renames;
  std::string directory;  // of the current run; none before the first header
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    std::size_t pos = 0;
    if (skip(line, pos, kRecordHeader)) {
      auto cwd = read_quoted(line, pos);
      if (!cwd || !cwd->starts_with('/') || !skip(line, pos, kRecordTime) || pos == line.size()) {
        return number;
      }
      directory = std::move(*cwd);
      continue;
    }
    std::string old_path;
    std::string new_path;
    const bool renamed = skip(line, pos, kRecordRenamed);
    if (!renamed && !skip(line, pos, kRecordFailed)) return number;
    std::string_view rest;
    if (directory.empty() || !read_pair(line, pos, old_path, new_path, rest)) return number;
    // A failed pair ends in its error, a rename made in nothing.
    if (renamed ? !rest.empty() : !rest.starts_with(kRecordError)) return number;
    // Each path ends in a name an entry can have.
    for (const std::string_view name : {last_component(old_path), last_component(new_path)}) {
      if (name.empty() || name == "." || name == "..") return number;
    }
    if (renamed) {
      renames.push_back(
          {resolved(directory, std::move(old_path)), resolved(directory, std::move(new_path))});
    }
  }
  return renames;
}

PhaseResult<RenamePlan> plan_undo(const std::string& file, OutputChannel& out,
                                  const StopToken& stop) {
  std::string text;
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return RunEnd::fatal("Failed to read the log", render_path_error(file, error));
  }
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      return RunEnd::fatal("Failed to read the log", render_path_error(file, error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);

  out.print("Undoing renames from ");
  out.print(render_quoted(file));
  out.print("\u2026\n");
  auto record = read_record(text);
  if (const auto* line = std::get_if<std::size_t>(&record)) {
    out.print("Line ");
    out.print(std::to_string(*line));
    out.print(" of ");
    out.print(render_quoted(file));
    out.print(" is not a record of a rename: nothing was undone.\n");
    return RunEnd::with_status(ExitStatus::Failure);
  }
  const auto& renames = std::get<std::vector<RecordedRename>>(record);
  RenamePlan plan;
  // Each pair is checked where its entry is now, which for one inside a
  // directory that an earlier pair of this undo renames back is below that
  // directory's present name (an undo of an undo renames the outer first).
  PlannedMoves planned;
  CheckedDirectory directory;
  for (auto it = renames.rbegin(); it != renames.rend(); ++it) {
    if (stop.requested()) return RunEnd::interrupted(stop.signal());
    const std::string& path = it->new_path;
    const std::string name(last_component(path));
    const std::string old_name(last_component(it->old_path));
    const std::string target = renamed_path(path, old_name);
    const std::string now = planned.path_now(path);
    int error = directory.open(parent_of(now));
    if (error == 0) error = directory.blocked(std::string(last_component(now)), old_name);
    if (error != 0) {
      out.print("Cannot undo ");
      out.print(render_quoted(path));
      out.print(kRecordArrow);
      out.print(render_quoted(target));
      out.print(": ");
      out.print(render_os_error(os_error(error)));
      out.print("\n");
      continue;
    }
    out.print(render_quoted(path));
    out.print(" \u2192\n");
    out.print(render_quoted(target));
    out.print("\n\n");
    plan.add(path, path.size() - name.size(), target, target.size() - old_name.size(),
             directory.id());
    planned.add(path, target);
  }
  return plan;
}

}  // namespace glyphmender
