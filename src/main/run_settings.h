#pragma once

#include <string>

#include "rewrite/name_rules.h"

namespace glyphmender {

// What the command line asked for; read-only once the command line is read.
struct RunSettings {
  std::string base_directory;  // empty: use $HOME/Pictures/collections
  NameRules rules;
  std::string log_file;   // --log: the record to append to, or none
  std::string undo_file;  // --undo: the record to undo, or none
  bool dry_run = false;   // --dry-run: list the plan, change nothing
};

}  // namespace glyphmender
