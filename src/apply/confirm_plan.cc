// The one question of a run: how many entries would change, and may they.

#include "apply/confirm_plan.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "frame/interrupt.h"
#include "frame/os_error.h"

namespace glyphmender {

bool answer_declines(std::optional<unsigned char> answer) {
  return answer && (*answer == 'n' || *answer == 'N');
}

std::optional<RunEnd> confirm_plan(const RenamePlan& plan, OutputChannel& out, int input) {
  if (plan.empty()) {
    out.print("Nothing to do.\n");
    return RunEnd::with_status(ExitStatus::Success);
  }
  out.print("\nClean ");
  out.print(std::to_string(plan.size()));
  out.print(" files? (Y/n/Yes/no)\n");
  // One read of up to a whole typed line; only its first byte counts.
  char buffer[8192];
  const ssize_t n = ::read(input, buffer, sizeof buffer);
  std::optional<unsigned char> answer;
  if (n < 0) {
    const int error = errno;
    if (const int signal = pending_interrupt()) return RunEnd::interrupted(signal);
    // No standard input at all reads like end of input.
    if (error != EBADF) return RunEnd::fatal("i/o error", render_os_error(os_error(error)));
  } else if (n > 0) {
    answer = static_cast<unsigned char>(buffer[0]);
  }
  if (answer_declines(answer)) return RunEnd::with_status(ExitStatus::Failure);
  if (const int signal = pending_interrupt()) return RunEnd::interrupted(signal);
  return std::nullopt;
}

}  // namespace glyphmender
