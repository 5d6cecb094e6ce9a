// Resolving a recorded path as it was when it was recorded: every link on
// it must be older than the record, so that a directory swapped for a link
// since cannot turn the path somewhere else.

#include "system/open_checked.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace glyphmender {

namespace {

constexpr int kStep = O_PATH | O_DIRECTORY | O_CLOEXEC;
// Links followed for one path at most: more means a cycle.
constexpr int kMostLinks = 256;

// Pushes the components of `path` so that the first is taken first.
void push_components(std::vector<std::string>& pending, std::string_view path) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

}  // namespace

CheckedOpen open_without_newer_links(std::string_view path, const FileTime& since) {
  CheckedOpen result;
  int dir = ::open("/", kStep);
  if (dir < 0) {
    result.error = errno;
    return result;
  }
  const auto step_to = [&](int next) {
    ::close(dir);
    dir = next;
  };
  const auto fail = [&] {
    result.error = errno;
    ::close(dir);
    return result;
  };
  std::vector<std::string> pending;
  push_components(pending, path);
  std::string reached;  // the path as followed so far, for the message
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      const int parent = openat(dir, "..", kStep);
      if (parent < 0) return fail();
      step_to(parent);
      reached += "/..";
      continue;
    }
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail();
    if (S_ISLNK(st.st_mode)) {
      const FileTime changed{static_cast<std::int64_t>(st.st_ctim.tv_sec),
                             static_cast<std::uint32_t>(st.st_ctim.tv_nsec)};
      if (changed_since(changed, since)) {
        result.newer_link = reached;
        result.newer_link.append("/").append(name);
        ::close(dir);
        return result;
      }
      char target[PATH_MAX];
      const ssize_t n = readlinkat(dir, name.c_str(), target, sizeof target);
      if (n < 0) return fail();
      if (static_cast<std::size_t>(n) >= sizeof target || ++links > kMostLinks) {
        errno = static_cast<std::size_t>(n) >= sizeof target ? ENAMETOOLONG : ELOOP;
        return fail();
      }
      const std::string_view followed(target, static_cast<std::size_t>(n));
      if (followed.starts_with('/')) {
        const int root = ::open("/", kStep);
        if (root < 0) return fail();
        step_to(root);
      }
      push_components(pending, followed);
      reached += "/" + name;
      continue;
    }
    const int next = openat(dir, name.c_str(), kStep | O_NOFOLLOW);
    if (next < 0) return fail();
    step_to(next);
    reached += "/" + name;
  }
  result.fd = dir;
  return result;
}

}  // namespace glyphmender
