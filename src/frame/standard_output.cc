// Standard output, and what its failures mean: a question of how the run
// ends, which main asks here once a phase has seen the channel fail.

#include "frame/standard_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "frame/interrupt.h"
#include "frame/os_error.h"

namespace glyphmender {

namespace {

// A terminal that hangs up fails the write with EIO before the shell passes
// the hangup on: give SIGHUP a moment to come, so the run ends by it.
bool wait_for_hangup(const StopToken& stop) {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  for (int i = 0; i < 50 && !stop.requested(); ++i) pause_for(10, stop);
  return stop.requested();
}

}  // namespace

RunEnd printing_failed(int error, const StopToken& stop) {
  if (stop.requested() || (error == EIO && wait_for_hangup(stop))) {
    return RunEnd::interrupted(stop.signal());
  }
  return RunEnd::fatal("failed printing to stdout", render_short_error(os_error(error)));
}

OutputChannel& standard_output() {
  static FdSink sink(STDOUT_FILENO);
  static OutputChannel channel(sink, process_stop());
  return channel;
}

}  // namespace glyphmender
