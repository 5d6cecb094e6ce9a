#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/padded_name.h"

namespace glyphmender {

// The name as each volume compares names: every code point below U+10000 by
// the volume's own up-case table (NTFS: the one mkntfs writes, Windows 8's
// $UpCase; exFAT: the one Microsoft documents as recommended, which mkfs.exfat
// writes), everything else, ill-formed bytes included, as it is. Two names
// with one folded form on either volume are one name there: "A.jpg" and
// "a.jpg"; "kırmızı.jpg" and "KIRMIZI.jpg" are two on both.
std::string fold_for_ntfs(std::string_view name);
std::string fold_for_exfat(std::string_view name);
// The same into `out`, whose room is kept from call to call; true when the
// name is ASCII, which both volumes fold alike.
bool fold_for_ntfs(std::string_view name, std::string& out);
bool fold_for_exfat(std::string_view name, std::string& out);
// Both at once: the name is folded a second time only when it holds a
// character the two tables fold apart; `apart`, if given, is set then.
bool fold_for_both(std::string_view name, std::string& ntfs, std::string& exfat,
                   bool* apart = nullptr);
// Room enough for a name of `length` bytes folded by either table: a
// folded character below U+10000 takes at most three bytes, one of two
// bytes at most three, and the fold writes ASCII sixteen bytes at a time.
constexpr std::size_t folded_room(std::size_t length) { return length + length / 2 + 16; }
// A listed name folded for NTFS into `out`, which has folded_room bytes:
// the folded form's length. `apart` is set when the name holds a character
// the two tables fold apart (its exFAT form is then another); it is left
// as it is otherwise.
std::size_t fold_for_ntfs_into(PaddedName name, char* out, bool& apart);

// The UTF-16 code units of a name in valid UTF-8 (two for a character past
// U+FFFF), which NTFS and exFAT limit to 255.
std::size_t utf16_length(std::string_view name);

}  // namespace glyphmender
