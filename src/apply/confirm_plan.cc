// The one question of a run: how many entries would change, and may they.

#include "apply/confirm_plan.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "frame/os_error.h"
#include "frame/standard_output.h"
#include "rewrite/ascii.h"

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

bool answer_declines(std::optional<unsigned char> answer) {
  return answer && (*answer == 'n' || *answer == 'N');
}

RunEnd end_dry_run(const RenamePlan& plan, OutputChannel& out, const PlanQuestion& question) {
  if (plan.empty()) {
    out.print("Nothing to do.\n");
  } else {
    std::string line = "\n";
    line.append(question.preview_before).append(std::to_string(plan.size()));
    line.append(question.preview_after).append("\n");
    out.print(line);
  }
  return RunEnd::with_status(ExitStatus::Success);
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
  if (out.failed()) return printing_failed(out.failure(), stop);
  const bool unseen = source.unseen_question >= 0;
  if (unseen) {
    // The listing and its question went elsewhere, maybe to a pager on this
    // very terminal: its keys must not answer. Wait while another program
    // holds the terminal in raw mode, drop what was typed meanwhile, then
    // ask where the answer is typed, for a word.
    if (wait_while_terminal_is_held(input, stop) != 0) return RunEnd::interrupted(stop.signal());
    tcflush(input, TCIFLUSH);
    write_all(source.unseen_question, asked + " Type yes to go ahead: ");
  }
  // A signal at the prompt ends the wait, even one that came as it was sent.
  if (wait_until_ready(input, POLLIN, stop) != 0) return RunEnd::interrupted(stop.signal());
  // One read of up to a whole typed line; only its first byte counts (or,
  // for an unseen question, its first line).
  char buffer[8192];
  const ssize_t n = ::read(input, buffer, sizeof buffer);
  std::optional<unsigned char> answer;
  std::string_view line;
  if (n < 0) {
    const int error = errno;
    if (stop.requested()) return RunEnd::interrupted(stop.signal());
    // No standard input at all reads like end of input.
    if (error != EBADF) return RunEnd::fatal("i/o error", render_os_error(os_error(error)));
  } else if (n > 0) {
    answer = static_cast<unsigned char>(buffer[0]);
    line = std::string_view(buffer, static_cast<std::size_t>(n));
  }
  const bool declines = unseen ? !answer_is_yes(line) : answer_declines(answer);
  if (declines) return RunEnd::with_status(ExitStatus::Failure);
  if (stop.requested()) return RunEnd::interrupted(stop.signal());
  return std::nullopt;
}

bool answer_is_yes(std::string_view typed) {
  std::string_view line = typed.substr(0, typed.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::string lower(line);
  for (char& c : lower) c = ascii_lower(c);
  return lower == "yes" || lower == "y";
}

int wait_while_terminal_is_held(int fd, const StopToken& stop) {
  // A pager that quits gives the terminal back in canonical mode; ten looks
  // a second is calm enough for the machine and quick enough for a person.
  for (;;) {
    termios mode;
    if (tcgetattr(fd, &mode) != 0 || (mode.c_lflag & ICANON) != 0) return 0;
    if (pause_for(100, stop) != 0) return EINTR;
  }
}

}  // namespace glyphmender
