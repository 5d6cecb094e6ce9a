#pragma once

#include <cstdint>

namespace glyphmender {

// One step of the hashes of the walk's tables: `word` mixed into `h` by a
// multiply with the golden ratio's bits, whose high bits depend on every
// bit below them, and a shift that brings those high bits down to the low
// ones a table's mask keeps.
inline std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
  h ^= word;
  h *= 0x9E3779B97F4A7C15u;
  return h ^ (h >> 29);
}

}  // namespace glyphmender
