#pragma once

#include <string>
#include <string_view>

namespace glyphmender {

// The directory part that a new name is joined to, from the directory part
// of the path the walk found ("" or ending in "/"): without the "."
// components at its end. "pics/./" -> "pics/", "./" -> "", "/./" -> "/".
// Always a prefix of `directory`.
std::string_view renamed_directory(std::string_view directory);

// The same for a whole path, without the "/" before the name:
// "pics/./a:b" -> "pics", "a:b" -> "", "/a" -> "/".
std::string_view parent_of(std::string_view path);

// Where an entry goes once renamed: its parent joined with the new name.
std::string renamed_path(std::string_view path, std::string_view new_name);

}  // namespace glyphmender
