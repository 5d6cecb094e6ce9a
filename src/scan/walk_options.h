#pragma once

namespace glyphmender {

// How the walk may learn an entry's type.
struct WalkOptions {
  // False: ignore the types a listing gives and ask a status query for every
  // entry, as on file systems whose listings carry no types.
  bool use_listing_types = true;
};

}  // namespace glyphmender
