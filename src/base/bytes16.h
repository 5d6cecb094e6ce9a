#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace glyphmender {

// Sixteen bytes at once, as the compiler's vector types: a comparison gives
// 0xFF in each byte where it holds and 0 elsewhere, and the same sixteen
// bytes read as two 64-bit words say where the first such byte is.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words2 = std::uint64_t __attribute__((vector_size(16)));

inline Bytes16 load16(const void* bytes) {
  Bytes16 v;
  std::memcpy(&v, bytes, 16);
  return v;
}

// The first `count` bytes (at most sixteen), zero past them.
inline Bytes16 load_first(const void* bytes, std::size_t count) {
  Bytes16 v = {};
  std::memcpy(&v, bytes, count);
  return v;
}

// Eight bytes as a word in the machine's byte order.
inline std::uint64_t load8(const void* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// The first `count` bytes (fewer than eight) as a word in the machine's
// byte order, zero past them: what copying them into a zeroed word gives,
// in four, two and one byte steps, with no call.
inline std::uint64_t load_fewer_than_8(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::uint64_t word = 0;
  std::size_t at = 0;
  const auto put = [&](std::uint64_t value, std::size_t size) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word |= value << (8 * at);
#else
    word |= value << (8 * (8 - at - size));
#endif
    at += size;
  };
  if (count & 4) {
    std::uint32_t four;
    std::memcpy(&four, p, 4);
    put(four, 4);
  }
  if (count & 2) {
    std::uint16_t two;
    std::memcpy(&two, p + at, 2);
    put(two, 2);
  }
  if (count & 1) put(p[at], 1);
  return word;
}

// Sixteen bytes with "a" to "z" made "A" to "Z", every other byte (those
// past 0x7F included) as it is.
inline Bytes16 upper_ascii(Bytes16 bytes) {
  return bytes - (reinterpret_cast<Bytes16>(static_cast<Bytes16>(bytes - 'a') < 26) & 0x20);
}

// Each byte's high bit, bit i for byte i: for a comparison's result, where
// it holds. Gathered from each word by a multiply; byte_bits below takes
// one instruction for it where the processor has one.
inline unsigned gathered_byte_bits(Bytes16 bytes) {
  const Words2 words = reinterpret_cast<Words2>(bytes);
  const auto gathered = [](std::uint64_t word) {
  // The high bit of byte j in memory order moved to bit 56 + j.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<unsigned>(((word & 0x8080808080808080u) * 0x0002040810204081u) >> 56);
#else
    return static_cast<unsigned>((((word & 0x8080808080808080u) >> 7) * 0x8040201008040201u) >> 56);
#endif
  };
  return gathered(words[0]) | gathered(words[1]) << 8;
}

inline unsigned byte_bits(Bytes16 bytes) {
#if defined(__SSE2__)
  using Chars16 = char __attribute__((vector_size(16)));
  return static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chars16>(bytes)));
#else
  return gathered_byte_bits(bytes);
#endif
}

// The index of the first byte of a comparison's result that holds, or 16.
inline std::size_t first_set(Bytes16 mask) {
  return static_cast<std::size_t>(__builtin_ctz(byte_bits(mask) | 0x10000u));
}

}  // namespace glyphmender
