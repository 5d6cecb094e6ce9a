#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glyphmender {

// One placeholder a run is about to make, or has made and not yet renamed
// over: where it is, when it was noted, and the mark it carries (its
// modification time, set by the run right after making it), so that only
// that very file can ever be taken for it. An empty file has nothing else a
// later run could know it by: through FUSE even its inode number may be
// given anew once the kernel forgets it, and its change time may be a whole
// second, shared with a user's empty file made in that second.
struct ClaimNote {
  std::int64_t time = 0;  // when noted, in seconds since the epoch
  std::string directory;  // absolute, as the kernel names it
  std::string name;
  dev_t device = 0;
  std::int64_t mark = 0;  // the placeholder's modification time, whole seconds
};

// The note as one write puts it in a journal:
//   "P" TIME " " DEVICE " " MARK "\n" DIRECTORY NUL NAME NUL
// A journal whose first byte is "-" holds a cleared note.
std::string render_claim_note(const ClaimNote& note);

// The note at the start of `text`, or nothing when it holds none: a cleared
// or torn note, a note of an older form, a number past its type's range, a
// path that is not absolute, a name that is empty or holds a "/".
std::optional<ClaimNote> parse_claim_note(std::string_view text);

}  // namespace glyphmender
