#pragma once

#include <string>
#include <string_view>

namespace glyphmender {

// The directory part that a new name is joined to: the path without its last
// component, the "/" before it and "." components right before that.
// "pics/./a:b" -> "pics", "a:b" -> "", "/a" -> "/".
std::string_view parent_of(std::string_view path);

// Where an entry goes once renamed: its parent joined with the new name.
std::string renamed_path(std::string_view path, std::string_view new_name);

}  // namespace glyphmender
