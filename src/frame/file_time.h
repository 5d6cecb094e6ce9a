#pragma once

#include <compare>
#include <cstdint>

namespace glyphmender {

// A time as file systems keep it: seconds since the epoch and nanoseconds.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  friend bool operator==(const FileTime&, const FileTime&) = default;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// Whether a change stamped `changed` may have been made at or after the
// change stamped `since` (both stamped by the kernel, whose stamps never
// go back): at the precision the stamp has, so that a stamp in whole
// seconds, as some file systems keep them, counts in the second of
// `since`, and one of the very same instant counts too.
bool changed_since(const FileTime& changed, const FileTime& since);

}  // namespace glyphmender
