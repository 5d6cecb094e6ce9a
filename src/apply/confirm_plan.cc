// The one question of a run: how many entries would change, and may they.

#include "apply/confirm_plan.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "frame/end_run.h"
#include "frame/os_error.h"
#include "frame/output_channel.h"

namespace glyphmender {

namespace {

// One read of up to a whole typed line; only its first byte counts.
std::optional<unsigned char> read_answer() {
  char buffer[8192];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n < 0) {
    const int error = errno;
    // No standard input at all reads like end of input.
    if (error == EBADF) return std::nullopt;
    fatal_stop("i/o error", render_os_error(os_error(error)));
  }
  if (n == 0) return std::nullopt;
  return static_cast<unsigned char>(buffer[0]);
}

}  // namespace

bool answer_declines(std::optional<unsigned char> answer) {
  return answer && (*answer == 'n' || *answer == 'N');
}

void confirm_plan(const RenamePlan& plan) {
  if (plan.empty()) {
    print("Nothing to do.\n");
    end_run(ExitStatus::Success);
  }
  print("\nClean ");
  print(std::to_string(plan.size()));
  print(" files? (Y/n/Yes/no)\n");
  if (answer_declines(read_answer())) end_run(ExitStatus::Failure);
}

}  // namespace glyphmender
