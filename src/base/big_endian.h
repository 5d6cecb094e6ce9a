#pragma once

#include <cstdint>
#include <cstring>

namespace glyphmender {

// A word read in the machine's byte order, as the number big_endian gives
// for the same eight bytes.
inline std::uint64_t big_endian_of(std::uint64_t machine_word) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap64(machine_word);
#else
  return machine_word;
#endif
}
// Eight bytes as a number whose most significant byte is the first: such
// words compare as the bytes do, and a listing's keys are made of them.
inline std::uint64_t big_endian(const char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, 8);
  return big_endian_of(value);
}

}  // namespace glyphmender
