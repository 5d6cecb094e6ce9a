#pragma once

#include "rewrite/name_rules.h"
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
  // The rules whose quick test each listing runs over its names while it
  // reads them, when their bytes are at hand; none without.
  const NameRules* rules = nullptr;
  // Whether the visitor looks at every listed name of a directory it
  // enters (as a Windows run's final names do), not only at the entries the
  // walk takes: then each listing keeps them all.
  bool list_every_name = false;
};

}  // namespace glyphmender
