// The paths of a planned rename, from the path the walk found.

#include "plan/plan_paths.h"

namespace glyphmender {

std::string_view parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view parent = path.substr(0, slash);
  for (;;) {
    if (parent == ".") return {};
    if (parent.size() >= 2 && parent.ends_with("/.")) {
      parent.remove_suffix(2);
      continue;
    }
    break;
  }
  if (parent.empty() && path[0] == '/') return "/";
  return parent;
}

std::string renamed_path(std::string_view path, std::string_view new_name) {
  std::string out(parent_of(path));
  if (!out.empty() && out.back() != '/') out += '/';
  out += new_name;
  return out;
}

}  // namespace glyphmender
