#pragma once

#include <unistd.h>

#include <string_view>

#include "frame/interrupt.h"
#include "frame/repeat_interrupted.h"

namespace glyphmender {

// Writes all of `text` to `fd`, unbuffered, a write interrupted by a signal
// made again as repeat_interrupted makes one: 0, or the error of the write
// that failed (EIO for one that took nothing).
inline int write_all(int fd, std::string_view text, const StopToken& stop = no_stop()) {
  while (!text.empty()) {
    ssize_t n = 0;
    if (const int error =
            repeat_interrupted([&] { return n = ::write(fd, text.data(), text.size()); }, stop)) {
      return error;
    }
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace glyphmender
