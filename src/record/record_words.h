#pragma once

#include <string_view>

namespace glyphmender {

// The words of a record of renames (--log), which a run writes and an undo
// reads back:
//   # glyphmender run in "CWD" at 2026-12-20T14:03:11.120000000Z (directory 2049:131074)
//   renamed "OLD" → "NEW"
//   failed "OLD" → "NEW": <the error>
// The time is when the renames began, by the clock file systems stamp
// changes with; the directory is the working directory's device and inode.
// Records of earlier versions give the time in whole seconds, and end the
// header after it.
inline constexpr std::string_view kRecordHeader = "# glyphmender run in ";
inline constexpr std::string_view kRecordTime = " at ";
inline constexpr std::string_view kRecordDirectory = " (directory ";
inline constexpr std::string_view kRecordRenamed = "renamed ";
inline constexpr std::string_view kRecordFailed = "failed ";
inline constexpr std::string_view kRecordArrow = " \u2192 ";
inline constexpr std::string_view kRecordError = ": ";

// The longest line a record may have: two quoted paths, each of a path's
// longest length with every byte escaped, and an error.
inline constexpr std::size_t kLongestRecordLine = std::size_t{64} * 1024;
// The largest record an undo reads: far beyond any run's, far below what
// would strain memory.
inline constexpr std::size_t kLargestRecord = std::size_t{1} << 30;

}  // namespace glyphmender
