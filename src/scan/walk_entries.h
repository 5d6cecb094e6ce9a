#pragma once

#include <string>
#include <string_view>

#include "frame/os_error.h"
#include "scan/glob_pattern.h"
#include "scan/rename_plan.h"

namespace glyphmender {

// A directory that could not be listed, with the path the walk built for it.
struct WalkError {
  std::string path;
  OsError error;
};

// WalkError { path: "a/b", error: Os { code: 13, ... } }
std::string render_walk_error(const WalkError& error);

// Receives the walk's items one at a time, in walk order.
class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // An entry path; its own name, path.substr(name_start), is valid UTF-8.
  // `directory` is the directory it was listed in. The view is valid only
  // during the call.
  virtual void entry(std::string_view path, std::size_t name_start,
                     const DirectoryId& directory) = 0;
  virtual void error(const WalkError& error) = 0;
  // Asked between steps: true ends the walk early.
  virtual bool stop_requested() { return false; }
};

// How the walk may learn an entry's type.
struct WalkOptions {
  // False: ignore the types a listing gives and ask a status query for every
  // entry, as on file systems whose listings carry no types.
  bool use_listing_types = true;
};

// Walks every path that matches the pattern: depth first, each directory
// listed whole and sorted by name bytes, links to directories followed. A
// directory that would re-enter one of the directories that the same "**"
// is already inside is not entered and is reported with ELOOP.
void walk_entries(const CompiledPattern& pattern, WalkVisitor& visitor,
                  const WalkOptions& options = {});

}  // namespace glyphmender
