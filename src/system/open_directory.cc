// Opening a directory by path: one lookup, or one component at a time for
// paths whose links are too many for one lookup, or which are too long.

#include "system/open_directory.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace glyphmender {

int open_by_components(int at, std::string_view path, int flags) {
  constexpr int kStep = O_PATH | O_DIRECTORY | O_CLOEXEC;
  int dir = at;
  int owned = -1;  // the descriptor this call opened for `dir`, if any
  const auto step = [&](const char* name, int step_flags) {
    const int fd = openat(dir, name, step_flags);
    const int error = errno;
    if (owned >= 0) ::close(owned);
    owned = fd;
    dir = fd;
    errno = error;
    return fd;
  };
  std::size_t at_char = 0;
  if (path.starts_with('/')) {
    if (step("/", kStep) < 0) return -1;
    at_char = 1;
  }
  std::string name;
  for (;;) {
    while (at_char < path.size() && path[at_char] == '/') ++at_char;
    if (at_char == path.size()) break;
    std::size_t end = path.find('/', at_char);
    if (end == std::string_view::npos) end = path.size();
    name.assign(path.substr(at_char, end - at_char));
    at_char = end;
    std::size_t rest = at_char;
    while (rest < path.size() && path[rest] == '/') ++rest;
    const bool last = rest == path.size();
    if (step(name.c_str(), last ? flags : kStep) < 0) return -1;
    if (last) return owned;
  }
  // No component after the start: the start itself.
  const int fd = openat(dir, ".", flags);
  const int error = errno;
  if (owned >= 0) ::close(owned);
  errno = error;
  return fd;
}

int open_directory_at(int at, std::string_view path, int flags) {
  if (path.size() < PATH_MAX) {
    const std::string text = path.empty() ? std::string(".") : std::string(path);
    const int fd = openat(at, text.c_str(), flags);
    if (fd >= 0 || (errno != ELOOP && errno != ENAMETOOLONG)) return fd;
  }
  return open_by_components(at, path.empty() ? std::string_view(".") : path, flags);
}

}  // namespace glyphmender
