#include "scan/folded_name.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace glyphmender {
namespace {

// Bytes followed by zeros up to their next sixteen are hashed as the same
// bytes alone, whatever their length, ASCII or not.
TEST(FoldedName, AHashOfZeroPaddedBytesIsTheNamesHash) {
  std::mt19937 random(5);
  const char bytes[] = {'a', 'Z', '.', ' ', '\x80', '\xC3', '\xA9', '\xCF', '\x82', '\xFF'};
  for (std::size_t length = 1; length <= 48; ++length) {
    for (int round = 0; round < 50; ++round) {
      std::string name;
      for (std::size_t i = 0; i < length; ++i) name += bytes[random() % sizeof bytes];
      std::string padded = name;
      padded.append(16, '\0');
      ASSERT_EQ(folded_hash_zero_padded(padded.data(), name.size()), folded_hash(name)) << name;
    }
  }
}

}  // namespace
}  // namespace glyphmender
