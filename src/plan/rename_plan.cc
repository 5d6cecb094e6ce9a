// Packing the plan's paths: each pair's two paths go into one large block.

#include "plan/rename_plan.h"

#include <algorithm>

namespace glyphmender {

void RenamePlan::add(std::string_view old_path, std::size_t old_name_start,
                     std::string_view new_path, std::size_t new_name_start, DirectoryId directory) {
  const std::size_t needed = old_path.size() + new_path.size() + 2;
  if (block_used_ + needed > block_capacity_) {
    block_capacity_ = std::max(kBlockSize, needed);
    blocks_.push_back(std::make_unique<char[]>(block_capacity_));
    block_used_ = 0;
  }
  char* text = blocks_.back().get() + block_used_;
  old_path.copy(text, old_path.size());
  text[old_path.size()] = '\0';
  new_path.copy(text + old_path.size() + 1, new_path.size());
  text[needed - 1] = '\0';
  block_used_ += needed;
  pairs_.push_back({text, static_cast<std::uint32_t>(old_path.size()),
                    static_cast<std::uint32_t>(new_path.size()),
                    static_cast<std::uint32_t>(old_name_start),
                    static_cast<std::uint32_t>(new_name_start), directory});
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
  // that is not inside it comes.
  std::vector<std::uint32_t> waiting;
  const auto inside = [&](std::uint32_t pair, std::uint32_t directory) {
    const std::string_view path = (*this)[pair].old_path;
    const std::string_view outer = (*this)[directory].old_path;
    return path.size() > outer.size() + 1 && path.starts_with(outer) && path[outer.size()] == '/';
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
