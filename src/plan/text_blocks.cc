// Large blocks of bytes, filled one after another.

#include "plan/text_blocks.h"

#include <algorithm>
#include <cstring>

namespace glyphmender {

// Cuts space from the newest block and starts another when a request does not fit, so pointers
// already handed out stay valid.
char* TextBlocks::store(std::size_t bytes) {
  if (blocks_.empty() || used_ + bytes > capacity_) {
    capacity_ = std::max(kBlockSize, bytes);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  used_ += bytes;
  return at;
}

std::string_view TextBlocks::keep(std::string_view text) {
  char* at = store(text.size());
  // An empty view may hold a null pointer, which memcpy must not get.
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return {at, text.size()};
}

}  // namespace glyphmender
