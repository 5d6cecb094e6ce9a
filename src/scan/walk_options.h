#pragma once

#include "system/system_calls.h"

namespace glyphmender {

// How the walk may learn an entry's type, and what it calls to reach the
// tree.
struct WalkOptions {
  // False: ignore the types a listing gives and ask a status query for every
  // entry, as on file systems whose listings carry no types.
  bool use_listing_types = true;
  // Every call the walk makes on the tree.
  SystemCalls* system = &real_system_calls();
};

}  // namespace glyphmender
