// The two doors out of the process: the planned end with a status, and the
// fatal stop. Both send pending standard output before exiting.

#include "frame/end_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "frame/output_channel.h"

namespace glyphmender {

namespace {

// Standard error is unbuffered: the whole line goes out in as few writes as
// the descriptor allows. Failures are ignored; there is nowhere to report them.
void write_standard_error(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void end_run(ExitStatus status) {
  standard_output().send_buffered();
  std::exit(static_cast<int>(status));
}

void fatal_stop(std::string_view message, std::optional<std::string_view> detail) {
  std::string line = "glyphmender: ";
  line += message;
  if (detail) {
    line += ": ";
    line += *detail;
  }
  line += '\n';
  write_standard_error(line);
  end_run(ExitStatus::Fatal);
}

}  // namespace glyphmender
