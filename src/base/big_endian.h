#pragma once

#include <cstdint>
#include <cstring>

namespace glyphmender {

// Eight bytes as a number whose most significant byte is the first: such
// words compare as the bytes do, and a listing's keys are made of them.
inline std::uint64_t big_endian(const char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap64(value);
#else
  return value;
#endif
}

}  // namespace glyphmender
