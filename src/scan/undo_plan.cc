// Planning an undo from a record of renames: each rename it says was made,
// the latest first, back to its old name, checked against the tree as it is
// now and listed like the pairs of any run.

#include "scan/undo_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "frame/open_by_components.h"
#include "frame/os_error.h"
#include "frame/parse_quoted.h"
#include "frame/render_quoted.h"
#include "scan/plan_renames.h"

namespace glyphmender {

namespace {

constexpr std::string_view kHeader = "# glyphmender run in ";
constexpr std::string_view kArrow = " \u2192 ";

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
  if (!from || !skip(line, pos, kArrow)) return false;
  auto to = read_quoted(line, pos);
  if (!to) return false;
  old_path = std::move(*from);
  new_path = std::move(*to);
  rest = line.substr(pos);
  return true;
}

std::string_view last_component(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// Why the rename of `name` to `old_name` inside `dir` cannot be made now,
// or 0.
int blocked(int dir, const std::string& name, const std::string& old_name) {
  struct stat st;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (fstatat(dir, old_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return errno == ENOENT ? 0 : errno;
}

// Where the entry at `path` is before the planned renames: each pair
// planned moves what stood at its `from` to its `to`, so a path below a
// pair's `to` (taken after it) starts below its `from` now. The pairs are
// gone through from the last planned.
std::string path_now(std::string path,
                     const std::vector<std::pair<std::string, std::string>>& planned) {
  for (auto it = planned.rbegin(); it != planned.rend(); ++it) {
    const auto& [from, to] = *it;
    if (path == to) {
      path = from;
    } else if (path.starts_with(to) && path[to.size()] == '/') {
      path = from + path.substr(to.size());
    }
  }
  return path;
}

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
    if (skip(line, pos, kHeader)) {
      auto cwd = read_quoted(line, pos);
      if (!cwd || !cwd->starts_with('/') || !skip(line, pos, " at ") || pos == line.size()) {
        return number;
      }
      directory = std::move(*cwd);
      continue;
    }
    std::string old_path;
    std::string new_path;
    const bool renamed = skip(line, pos, "renamed ");
    if (!renamed && !skip(line, pos, "failed ")) return number;
    std::string_view rest;
    if (directory.empty() || !read_pair(line, pos, old_path, new_path, rest)) return number;
    // A failed pair ends in its error, a rename made in nothing.
    if (renamed ? !rest.empty() : !rest.starts_with(": ")) return number;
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
  if (fd < 0)
    return RunEnd::fatal("Failed to read the log",
                         render_quoted(file) + ": " + render_os_error(os_error(errno)));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      return RunEnd::fatal("Failed to read the log",
                           render_quoted(file) + ": " + render_os_error(os_error(error)));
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
  std::vector<std::pair<std::string, std::string>> planned;
  for (auto it = renames.rbegin(); it != renames.rend(); ++it) {
    if (stop.requested()) return RunEnd::interrupted(stop.signal());
    const std::string& path = it->new_path;
    const std::string name(last_component(path));
    const std::string old_name(last_component(it->old_path));
    const std::string target = renamed_path(path, old_name);
    const std::string now = path_now(path, planned);
    int error = 0;
    DirectoryId id;
    const int dir = open_by_components(AT_FDCWD, parent_of(now), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (dir < 0 || fstat(dir, &st) != 0) {
      error = errno;
    } else {
      id = {st.st_dev, st.st_ino};
      error = blocked(dir, std::string(last_component(now)), old_name);
    }
    if (dir >= 0) close(dir);
    if (error != 0) {
      out.print("Cannot undo ");
      out.print(render_quoted(path));
      out.print(kArrow);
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
    plan.add(path, path.size() - name.size(), target, target.size() - old_name.size(), id);
    planned.emplace_back(path, target);
  }
  return plan;
}

}  // namespace glyphmender
