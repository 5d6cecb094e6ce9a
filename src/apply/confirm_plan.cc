// The one question of a run: how many entries would change, and may they.

#include "apply/confirm_plan.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "frame/os_error.h"

namespace glyphmender {

bool answer_declines(std::optional<unsigned char> answer) {
  return answer && (*answer == 'n' || *answer == 'N');
}

std::optional<RunEnd> confirm_plan(const RenamePlan& plan, OutputChannel& out, int input,
                                   const StopToken& stop) {
  if (plan.empty()) {
    out.print("Nothing to do.\n");
    return RunEnd::with_status(ExitStatus::Success);
  }
  out.print("\nClean ");
  out.print(std::to_string(plan.size()));
  out.print(" files? (Y/n/Yes/no)\n");
  // A signal at the prompt ends the wait, even one that came as it was sent.
  if (wait_until_ready(input, POLLIN, stop) != 0) return RunEnd::interrupted(stop.signal());
  // One read of up to a whole typed line; only its first byte counts.
  char buffer[8192];
  const ssize_t n = ::read(input, buffer, sizeof buffer);
  std::optional<unsigned char> answer;
  if (n < 0) {
    const int error = errno;
    if (stop.requested()) return RunEnd::interrupted(stop.signal());
    // No standard input at all reads like end of input.
    if (error != EBADF) return RunEnd::fatal("i/o error", render_os_error(os_error(error)));
  } else if (n > 0) {
    answer = static_cast<unsigned char>(buffer[0]);
  }
  if (answer_declines(answer)) return RunEnd::with_status(ExitStatus::Failure);
  if (stop.requested()) return RunEnd::interrupted(stop.signal());
  return std::nullopt;
}

}  // namespace glyphmender
