#pragma once

#include <cstddef>
#include <string_view>

namespace glyphmender {

// Bytes past the end of a padded name that may always be read: copies of
// such names move sixteen bytes at a time, past the name's end.
inline constexpr std::size_t kNamePadding = 16;

// A name whose end is followed by at least kNamePadding readable bytes, as
// a directory listing's names are: the padding is the type's promise.
class PaddedName {
 public:
  // `text` must keep that promise (a listing's names do).
  static constexpr PaddedName promised(std::string_view text) { return PaddedName(text); }
  constexpr std::string_view view() const { return text_; }

 private:
  constexpr explicit PaddedName(std::string_view text) : text_(text) {}
  std::string_view text_;
};

}  // namespace glyphmender
