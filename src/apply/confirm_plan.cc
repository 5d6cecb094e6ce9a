// The one question of a run: how many entries would change, and may they.

#include "apply/confirm_plan.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <variant>

#include "base/ascii.h"
#include "frame/os_error.h"
#include "frame/standard_output.h"
#include "frame/write_all.h"

namespace glyphmender {

namespace {

// Whether the terminal open on `fd` is in canonical mode (line by line, as
// a shell leaves it), or is no terminal.
bool terminal_is_free(int fd) {
  termios mode;
  return tcgetattr(fd, &mode) != 0 || (mode.c_lflag & ICANON) != 0;
}

// The answer to the question no one saw: a whole line, typed while the
// terminal is in canonical mode. While another program (a pager, an editor)
// holds the terminal raw, its keys are its own: nothing is read, and what
// was read while or just before the mode changed is dropped. Each time the
// terminal is given back, what was typed meanwhile is dropped and the
// question asked again, where the answer is typed. End of input gives what
// came before it.
std::variant<std::string, RunEnd> read_unseen_answer(const AnswerSource& source,
                                                     const std::string& question,
                                                     const StopToken& stop) {
  const int input = source.input;
  std::string line;
  bool ask = true;
  char buffer[8192];
  for (;;) {
    if (!terminal_is_free(input)) {
      if (wait_while_terminal_is_held(input, stop) != 0) return RunEnd::interrupted(stop.signal());
      ask = true;
    }
    if (ask) {
      tcflush(input, TCIFLUSH);
      line.clear();
      // A failure leaves the question unasked there, and the strict answer
      // still protects the tree.
      write_all(source.unseen_question, question, stop);
      ask = false;
    }
    // The mode is looked at again ten times a second while nothing comes.
    const int waited = wait_until_ready_for(input, POLLIN, 100, stop);
    if (waited == EINTR) return RunEnd::interrupted(stop.signal());
    if (waited == ETIMEDOUT || !terminal_is_free(input)) continue;
    const ssize_t n = ::read(input, buffer, sizeof buffer);
    if (n < 0) {
      const int error = errno;
      if (stop.requested()) return RunEnd::interrupted(stop.signal());
      if (error == EINTR || error == EAGAIN) continue;
      // No standard input at all reads like end of input.
      if (error == EBADF) return line;
      return RunEnd::fatal("i/o error", render_os_error(os_error(error)));
    }
    // Read as another program took the terminal: not an answer.
    if (!terminal_is_free(input)) continue;
    if (n == 0) return line;
    line.append(buffer, static_cast<std::size_t>(n));
    if (line.ends_with('\n')) return line;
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

PhaseResult<Continue> confirm_plan(const RenamePlan& plan, OutputChannel& out,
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
  if (source.unseen_question >= 0) {
    // The listing and its question went elsewhere, maybe to a pager on this
    // very terminal, which may take the terminal at any moment: its keys
    // must not answer. The question is asked where the answer is typed, for
    // a word.
    auto typed = read_unseen_answer(source, asked + " Type yes to go ahead: ", stop);
    if (auto* end = std::get_if<RunEnd>(&typed)) return std::move(*end);
    if (!answer_is_yes(std::get<std::string>(typed))) {
      return RunEnd::with_status(ExitStatus::Failure);
    }
    if (stop.requested()) return RunEnd::interrupted(stop.signal());
    return Continue{};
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
  if (answer_declines(answer)) return RunEnd::with_status(ExitStatus::Failure);
  if (stop.requested()) return RunEnd::interrupted(stop.signal());
  return Continue{};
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
