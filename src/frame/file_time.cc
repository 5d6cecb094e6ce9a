// Times of changes, compared as file systems stamp them.

#include "frame/file_time.h"

namespace glyphmender {

bool changed_since(const FileTime& changed, const FileTime& since) {
  // A stamp of the same instant may be of a change made right after it.
  if (changed.nanoseconds == 0) return changed.seconds >= since.seconds;
  return changed >= since;
}

}  // namespace glyphmender
