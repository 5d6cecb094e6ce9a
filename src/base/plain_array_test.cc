#include "base/plain_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace glyphmender {
namespace {

// Growing keeps every element; a clear keeps the room; a move leaves the
// source empty; a size no memory can hold is refused, the array kept.
TEST(PlainArray, GrowsKeepingItsElements) {
  PlainArray<std::uint64_t> array;
  for (std::uint64_t v = 0; v < 100000; ++v) array.push_back(v * 7);
  ASSERT_EQ(array.size(), 100000u);
  for (std::uint64_t v = 0; v < 100000; ++v) ASSERT_EQ(array[v], v * 7) << v;

  const std::size_t room = array.capacity();
  array.clear();
  EXPECT_EQ(array.size(), 0u);
  EXPECT_EQ(array.capacity(), room);
  array.push_back(5);

  PlainArray<std::uint64_t> moved(std::move(array));
  EXPECT_EQ(array.size(), 0u);  // NOLINT(bugprone-use-after-move): the point of the check
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0], 5u);

  EXPECT_FALSE(moved.reserve(static_cast<std::size_t>(-1) / 4));
  EXPECT_FALSE(moved.reserve(static_cast<std::size_t>(-1)));
  EXPECT_EQ(moved.capacity(), room);
  EXPECT_EQ(moved[0], 5u);
}

}  // namespace
}  // namespace glyphmender
