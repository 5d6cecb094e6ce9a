#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/padded_name.h"

namespace glyphmender {

// The path the walk has reached: one buffer, cut back to a directory's length
// and extended by one name per entry, always NUL-terminated. Joining a listed
// name copies it sixteen bytes at a time, which is why the buffer keeps
// sixteen bytes of room past its end.
class WalkPath {
 public:
  std::string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The path as the system takes it: "." for the empty path.
  const char* os_path() const { return size_ == 0 ? "." : data_.get(); }
  bool is_dot() const { return size_ == 1 && data_[0] == '.'; }

  void assign(std::string_view text) {
    size_ = 0;
    append(text.data(), text.size());
  }
  void truncate(std::size_t size) {
    size_ = size;
    data_[size_] = '\0';
  }

  // Joins a name: a path of "." is replaced rather than extended, so "./pics"
  // walks as "pics" and "." yields bare names. Returns where the name starts.
  std::size_t join(std::string_view name) { return join(name, false); }
  // The same for a padded name, copied sixteen bytes at a time.
  std::size_t join(PaddedName name) { return join(name.view(), true); }

 private:
  static constexpr std::size_t kSlack = kNamePadding;

  std::size_t join(std::string_view name, bool padded) {
    reserve(name.size() + 1);
    if (size_ == 0 || is_dot()) {
      size_ = 0;
    } else if (data_[size_ - 1] != '/') {
      data_[size_++] = '/';
    }
    const std::size_t start = size_;
    if (padded) {
      for (std::size_t i = 0; i < name.size(); i += kSlack) {
        std::memcpy(data_.get() + size_ + i, name.data() + i, kSlack);
      }
      size_ += name.size();
      data_[size_] = '\0';
    } else {
      append(name.data(), name.size());
    }
    return start;
  }

  void append(const char* text, std::size_t length) {
    reserve(length);
    std::memcpy(data_.get() + size_, text, length);
    size_ += length;
    data_[size_] = '\0';
  }

  // Room for `more` bytes, their NUL and the slack of a padded copy.
  void reserve(std::size_t more) {
    if (size_ + more + kSlack + 1 <= capacity_) return;
    std::size_t capacity = capacity_ ? 2 * capacity_ : 4096;
    while (capacity < size_ + more + kSlack + 1) capacity *= 2;
    auto data = std::make_unique<char[]>(capacity);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_ = std::make_unique<char[]>(4096);
  std::size_t size_ = 0;
  std::size_t capacity_ = 4096;
};

}  // namespace glyphmender
