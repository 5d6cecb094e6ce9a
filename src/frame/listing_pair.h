#pragma once

#include <string_view>

#include "base/quoted.h"
#include "frame/output_channel.h"

namespace glyphmender {

// One planned pair as the listing shows it, the old path above the new:
//   "OLD" →
//   "NEW"
//   (an empty line)
inline void print_listing_pair(OutputChannel& out, std::string_view old_path,
                               std::string_view new_path) {
  out.print(render_quoted(old_path));
  out.print(" \u2192\n");
  out.print(render_quoted(new_path));
  out.print("\n\n");
}

}  // namespace glyphmender
