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

// The last step of a hash whose table keeps its high bits: the high half,
// which depends on every bit mixed in, laid over the low one, then
// multiplied up again, so that the high bits depend on every bit of every
// word, the last word's high bits too (a multiply carries a bit only
// upwards: names alike but for their last bytes would share high bits).
inline std::uint64_t finish(std::uint64_t h) { return (h ^ (h >> 32)) * 0x165667B19E3779F9u; }

}  // namespace glyphmender
