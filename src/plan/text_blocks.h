#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace glyphmender {

// Bytes kept in large blocks that never move, so that a view of them lives
// as long as the blocks do: hundreds of thousands of names cost their bytes
// and not a string apiece.
class TextBlocks {
 public:
  // Room for `bytes` bytes, uninitialised.
  char* store(std::size_t bytes);
  // A copy of `text`.
  std::string_view keep(std::string_view text);

 private:
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlockSize;
  std::size_t capacity_ = kBlockSize;
};

}  // namespace glyphmender
