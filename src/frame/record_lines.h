#pragma once

#include <string_view>

namespace glyphmender {

// The words of a record of renames (--log), which the run writes and an
// undo reads back:
//   # glyphmender run in "CWD" at 2026-12-20T14:03:11Z
//   renamed "OLD" → "NEW"
//   failed "OLD" → "NEW": <the error>
inline constexpr std::string_view kRecordHeader = "# glyphmender run in ";
inline constexpr std::string_view kRecordTime = " at ";
inline constexpr std::string_view kRecordRenamed = "renamed ";
inline constexpr std::string_view kRecordFailed = "failed ";
inline constexpr std::string_view kRecordArrow = " \u2192 ";
inline constexpr std::string_view kRecordError = ": ";

}  // namespace glyphmender
