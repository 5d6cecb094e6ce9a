// Packing the plan: each pair's two names, and each directory's path once,
// go into large blocks.

#include "plan/rename_plan.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "plan/plan_paths.h"

namespace glyphmender {

void RenamePlan::add(std::string_view listed_path, DirectoryId directory, std::string_view old_name,
                     std::string_view new_name) {
  if (old_name.size() > UINT16_MAX || new_name.size() > UINT16_MAX ||
      listed_path.size() > UINT32_MAX) {
    throw std::length_error("a planned name longer than a name can be");
  }
  // The entries of one directory come one after another, but for those of
  // the directories inside it.
  if (directories_.empty() || directories_.back().id != directory ||
      std::string_view(directories_.back().path, directories_.back().length) != listed_path) {
    const char* path = text_.keep(listed_path).data();
    directories_.push_back({path, static_cast<std::uint32_t>(listed_path.size()),
                            static_cast<std::uint32_t>(renamed_directory(listed_path).size()),
                            directory});
  }
  char* names = text_.store(old_name.size() + new_name.size() + 2);
  std::memcpy(names, old_name.data(), old_name.size());
  names[old_name.size()] = '\0';
  std::memcpy(names + old_name.size() + 1, new_name.data(), new_name.size());
  names[old_name.size() + 1 + new_name.size()] = '\0';
  pairs_.push_back({names, static_cast<std::uint32_t>(directories_.size() - 1),
                    static_cast<std::uint16_t>(old_name.size()),
                    static_cast<std::uint16_t>(new_name.size())});
}

std::vector<std::uint32_t> RenamePlan::rename_order() const {
  std::vector<std::uint32_t> order;
  order.reserve(pairs_.size());
  if (!contents_first_) {
    for (std::uint32_t i = 0; i < pairs_.size(); ++i) order.push_back(i);
    return order;
  }
  // The walk lists a directory right before what it holds, so the pairs
  // inside one follow its own pair: each pair waits on a stack until a pair
  // that is not inside it comes. A pair is inside the entry of another when
  // its directory's path starts with that entry's path and a "/".
  std::vector<std::uint32_t> waiting;
  const auto inside = [&](std::uint32_t pair, std::uint32_t entry) {
    const std::string_view path = (*this)[pair].old_directory_path;
    const PlannedRename outer = (*this)[entry];
    const std::size_t outer_length = outer.old_directory_path.size() + outer.old_name.size();
    return path.size() > outer_length && path.starts_with(outer.old_directory_path) &&
           path.substr(outer.old_directory_path.size()).starts_with(outer.old_name) &&
           path[outer_length] == '/';
  };
  for (std::uint32_t i = 0; i < pairs_.size(); ++i) {
    while (!waiting.empty() && !inside(i, waiting.back())) {
      order.push_back(waiting.back());
      waiting.pop_back();
    }
    waiting.push_back(i);
  }
  order.insert(order.end(), waiting.rbegin(), waiting.rend());
  return order;
}

}  // namespace glyphmender
