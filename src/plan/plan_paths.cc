// The paths of a planned rename, from the path the walk found.

#include "plan/plan_paths.h"

namespace glyphmender {

namespace {

// The path up to and with its last "/", or "" for a bare name.
std::string_view directory_part(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

}  // namespace

std::string_view renamed_directory(std::string_view directory) {
  if (directory.empty()) return directory;
  std::string_view parent = directory.substr(0, directory.size() - 1);
  for (;;) {
    if (parent == ".") return {};
    if (parent.size() >= 2 && parent.ends_with("/.")) {
      parent.remove_suffix(2);
      continue;
    }
    break;
  }
  // "/" itself, or the parent with the "/" that follows it in `directory`.
  return directory.substr(0, parent.empty() ? 1 : parent.size() + 1);
}

std::string_view parent_of(std::string_view path) {
  const std::string_view directory = renamed_directory(directory_part(path));
  if (directory.size() <= 1) return directory;
  return directory.substr(0, directory.size() - 1);
}

std::string renamed_path(std::string_view path, std::string_view new_name) {
  return std::string(renamed_directory(directory_part(path))).append(new_name);
}

}  // namespace glyphmender
