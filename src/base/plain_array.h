#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace glyphmender {

// An array of plain data that grows by realloc, doubling: the C library
// moves a large block by remapping its pages rather than copying them, so
// a listing of a million entries touches each page once, where a vector
// would fault in every block it outgrows.
template <class T>
class PlainArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  PlainArray() = default;
  PlainArray(PlainArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  PlainArray& operator=(PlainArray&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  PlainArray(const PlainArray&) = delete;
  PlainArray& operator=(const PlainArray&) = delete;
  ~PlainArray() { std::free(data_); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  const T& back() const { return data_[size_ - 1]; }

  // Keeps the room, for the next fill.
  void clear() { size_ = 0; }
  void push_back(const T& value) {
    if (size_ == capacity_ && !reserve(size_ + 1)) throw std::bad_alloc();
    data_[size_++] = value;
  }
  // Room for `count` elements in all, the ones held kept: false, and the
  // array as it was, when the memory cannot be had.
  bool reserve(std::size_t count) {
    if (count <= capacity_) return true;
    constexpr std::size_t kMost = static_cast<std::size_t>(-1) / 2 / sizeof(T);
    if (count > kMost) return false;
    // The first room is just what is asked for: a walk holds thousands of
    // small listings at once down a deep tree.
    std::size_t capacity = capacity_ == 0 ? count : capacity_;
    while (capacity < count) capacity *= 2;
    T* grown = static_cast<T*>(std::realloc(data_, capacity * sizeof(T)));
    if (grown == nullptr) return false;
    data_ = grown;
    capacity_ = capacity;
    return true;
  }
  // The first `count` elements (at most the room reserved) are the
  // array's; those past the old size hold what the room held.
  void set_size(std::size_t count) { size_ = count; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace glyphmender
