#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glyphmender {

// One placeholder a run has made and not yet renamed over: where it is, when
// it was made, and which inode it is (device, inode and status-change time),
// so that only that very file can ever be taken for it. Through FUSE the
// inode numbers may be the daemon's own, given afresh each time the kernel
// forgets a file: there only the device and the status-change time count.
struct ClaimNote {
  std::int64_t time = 0;  // seconds since the epoch
  std::string directory;  // absolute, as the kernel names it
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t ctime_seconds = 0;
  std::uint32_t ctime_nanoseconds = 0;
  bool inode_kept = true;  // false: FUSE, where the inode number may change
};

// The note as one write puts it in a journal:
//   "C" TIME " " DEVICE " " INODE " " CTIME_S " " CTIME_NS " " KEPT "\n"
//   DIRECTORY NUL NAME NUL
// with KEPT 1 or 0.
// A journal whose first byte is "-" holds a cleared note.
std::string render_claim_note(const ClaimNote& note);

// The note at the start of `text`, or nothing when it holds none: a cleared
// or torn note, a number past its type's range, a path that is not
// absolute, a name that is empty or holds a "/".
std::optional<ClaimNote> parse_claim_note(std::string_view text);

}  // namespace glyphmender
