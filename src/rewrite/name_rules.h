#pragma once

namespace glyphmender {

// Which reserved characters a name may not hold.
enum class CharacterSet {
  Full,     // < > : " / \ | ? *  -- what Windows file systems reserve
  Minimal,  // : ? | /            -- a minimal set
  Windows,  // Full, U+0001-U+001F, a trailing dot or space, device names
};

// What the name rules do: all that rewrite_name reads.
struct NameRules {
  bool extensions = true;       // Twitter's eight mangled extensions (-e)
  bool all_extensions = false;  // and every mangled picture suffix (-E)
  CharacterSet charset = CharacterSet::Minimal;
  bool use_replacement_char = false;
};

}  // namespace glyphmender
