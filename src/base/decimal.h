#pragma once

#include <cstddef>
#include <limits>
#include <string_view>
#include <type_traits>

namespace glyphmender {

// Reads decimal digits at `pos` in `text` into `value` and moves `pos` past
// them: false when there are none, or more than `T` holds (no sign is
// read). Files another program may have written (a record, a journal) are
// read with it, every number checked against its range.
template <class T>
bool read_decimal(std::string_view text, std::size_t& pos, T& value) {
  using U = std::make_unsigned_t<T>;
  constexpr U kMax = static_cast<U>(std::numeric_limits<T>::max());
  U result = 0;
  const std::size_t start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    const auto digit = static_cast<U>(text[pos] - '0');
    if (result > (kMax - digit) / 10) return false;
    result = static_cast<U>(result * 10 + digit);
    ++pos;
  }
  if (pos == start) return false;
  value = static_cast<T>(result);
  return true;
}

// Moves `pos` past `expected` when `text` holds it there.
inline bool skip_text(std::string_view text, std::size_t& pos, std::string_view expected) {
  if (text.substr(pos, expected.size()) != expected) return false;
  pos += expected.size();
  return true;
}

}  // namespace glyphmender
