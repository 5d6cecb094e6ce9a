#pragma once

#include <string>

namespace glyphmender {

// Which reserved characters a name may not hold.
enum class CharacterSet {
  Full,     // < > : " / \ | ? *  -- what Windows file systems reserve
  Minimal,  // : ? | /            -- a minimal set
  Windows,  // Full, U+0001-U+001F, a trailing dot or space, device names
};

// What the command line asked for; read-only once the command line is read.
struct RunSettings {
  std::string base_directory;  // empty: use $HOME/Pictures/collections
  bool extensions = true;
  CharacterSet charset = CharacterSet::Minimal;
  bool use_replacement_char = false;
  std::string log_file;   // --log: the record to append to, or none
  std::string undo_file;  // --undo: the record to undo, or none
};

}  // namespace glyphmender
