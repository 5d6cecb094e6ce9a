#pragma once

#include <string_view>

#include "base/quoted.h"
#include "frame/output_channel.h"

namespace glyphmender {

// One planned pair as the listing shows it, the old path above the new:
//   "OLD" →
//   "NEW"
//   (an empty line)
// `quoted` is room for the quoted paths, kept by the caller from one pair to
// the next.
inline void print_listing_pair(OutputChannel& out, std::string_view old_path,
                               std::string_view new_path, std::string& quoted) {
  quoted.clear();
  append_quoted(quoted, old_path);
  out.print_within_line(quoted);
  out.print(" \u2192\n");
  quoted.clear();
  append_quoted(quoted, new_path);
  out.print_within_line(quoted);
  out.print("\n\n");
}

}  // namespace glyphmender
