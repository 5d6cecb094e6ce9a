// The one question of a run: how many entries would change, and may they.

#include "apply/confirm_plan.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "frame/os_error.h"

namespace glyphmender {

namespace {

// Writes the whole text, unbuffered; a failure leaves the question unasked
// there, and the strict answer still protects the tree.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

AnswerSource standard_answer_source() {
  AnswerSource source;
  source.input = STDIN_FILENO;
  if (isatty(STDIN_FILENO) && !isatty(STDOUT_FILENO)) {
    source.unseen_question = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (source.unseen_question < 0) source.unseen_question = STDERR_FILENO;
  }
  return source;
}

bool answer_declines(std::optional<unsigned char> answer, bool must_be_yes) {
  if (must_be_yes) return !answer || (*answer != 'y' && *answer != 'Y');
  return answer && (*answer == 'n' || *answer == 'N');
}

std::optional<RunEnd> confirm_plan(const RenamePlan& plan, OutputChannel& out,
                                   const AnswerSource& source, const StopToken& stop,
                                   const PlanQuestion& question) {
  const int input = source.input;
  if (plan.empty()) {
    out.print("Nothing to do.\n");
    return RunEnd::with_status(ExitStatus::Success);
  }
  std::string asked(question.before);
  asked.append(std::to_string(plan.size())).append(question.after);
  out.print("\n");
  out.print(asked);
  out.print(" (Y/n/Yes/no)\n");
  const bool must_be_yes = source.unseen_question >= 0;
  if (must_be_yes) {
    // The listing and its question went elsewhere: ask where the answer is
    // typed, and let only a yes go ahead.
    write_all(source.unseen_question, asked + " (y/N) ");
  }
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
  if (answer_declines(answer, must_be_yes)) return RunEnd::with_status(ExitStatus::Failure);
  if (stop.requested()) return RunEnd::interrupted(stop.signal());
  return std::nullopt;
}

}  // namespace glyphmender
