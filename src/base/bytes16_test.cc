#include "base/bytes16.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace glyphmender {
namespace {

// Both ways of taking each byte's high bit agree with a look at each byte,
// for every high bit alone, and for bytes of any value.
TEST(Bytes16, ByteBitsAreEachBytesHighBitInMemoryOrder) {
  std::uint64_t state = 99;
  for (int round = 0; round < 4096; ++round) {
    std::uint8_t bytes[16];
    for (std::size_t i = 0; i < 16; ++i) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      bytes[i] = round < 16 ? (i == static_cast<std::size_t>(round) ? 0x80 : 0x7F)
                            : static_cast<std::uint8_t>(state >> 56);
    }
    unsigned expected = 0;
    for (std::size_t i = 0; i < 16; ++i) expected |= (bytes[i] >> 7u) << i;
    const Bytes16 loaded = load16(bytes);
    ASSERT_EQ(gathered_byte_bits(loaded), expected) << round;
    ASSERT_EQ(byte_bits(loaded), expected) << round;
  }
}

}  // namespace
}  // namespace glyphmender
