#pragma once

#include <sys/types.h>
#include <cstddef>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/expected_text.h"

namespace glyphmender::testing {

enum class Stdin {
  Data,       // `input` through a pipe, then end of input
  Closed,     // descriptor 0 not open
  Directory,  // a directory opened for reading: the read fails
  OpenEmpty,  // a pipe that stays open and empty until the run ends
};

enum class Stdout {
  Pipe,        // captured
  Closed,      // descriptor 1 not open
  BrokenPipe,  // a pipe whose reader is gone from the start
  Unread,      // a pipe nobody reads while `while_unread` runs, then captured
};

struct RunOptions {
  std::vector<std::string> args;
  // A command the binary runs under, such as strace with its options.
  std::vector<std::string> under;
  std::string input;  // the answer, for Stdin::Data
  Stdin stdin_mode = Stdin::Data;
  std::string stdin_directory = "/";
  Stdout stdout_mode = Stdout::Pipe;
  // Standard input or output set non-blocking (O_NONBLOCK) as the binary
  // starts, as another program sharing the descriptor may leave it.
  bool nonblocking_stdin = false;
  bool nonblocking_stdout = false;
  std::optional<std::string> home;   // HOME; unset when empty optional
  std::string cwd;                   // where to run; the current one if empty
  bool unprivileged = false;         // run as nobody (uid/gid 65534)
  std::vector<int> ignored_signals;  // ignored when the binary starts, as nohup leaves SIGHUP
  // Called once the prompt is on standard output; the answer is written
  // only after it returns. Without it the answer is written at once.
  std::function<void()> before_answer;
  // Stop reading standard output after this many bytes, closing the pipe.
  std::optional<std::size_t> close_stdout_after;
  std::optional<unsigned> max_open_files;    // RLIMIT_NOFILE of the child
  std::optional<std::size_t> max_memory;     // RLIMIT_AS of the child, in bytes
  std::optional<std::size_t> max_file_size;  // RLIMIT_FSIZE of the child, in bytes
  // Called with the child's pid and all of standard output so far, each
  // time more of it arrives.
  std::function<void(pid_t, const std::string&)> on_output;
  // Stdout::Unread: called with the child's pid and the pipe's read end,
  // which nothing reads until it returns.
  std::function<void(pid_t, int)> while_unread;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;           // the exit status, or 128 + signal
  bool prompt_seen = false;  // run_on_terminal: the prompt came, the answer was typed
  std::string screen;        // run_with_keyboard_only: what the terminal showed
};

// Options for a run in `cwd` with these arguments and this answer.
inline RunOptions run_options(std::string cwd, std::vector<std::string> args, std::string input) {
  RunOptions options;
  options.cwd = std::move(cwd);
  options.args = std::move(args);
  options.input = std::move(input);
  return options;
}

// Runs the built glyphmender binary with a clean environment.
RunResult run_glyphmender(const RunOptions& options);

// Runs the binary with a pseudo-terminal as standard input and output; the
// answer is typed only once `prompt` is on screen. Returns what the screen
// showed (out), the status, and whether the prompt appeared.
RunResult run_on_terminal(const std::vector<std::string>& args, const std::string& home,
                          const std::string& prompt, const std::string& answer);

// Runs the binary (in options.cwd, with options.args and options.home) with
// a pseudo-terminal as standard input and controlling terminal, and pipes as
// standard output and error: the keyboard answers, the listing goes
// elsewhere. `keys` are typed once `question` shows on the terminal (or at
// once when it does not come within ten seconds).
RunResult run_with_keyboard_only(const RunOptions& options, const std::string& question,
                                 const std::string& keys);

// Runs the binary (in options.cwd, with options.args and options.home) with
// a pseudo-terminal as standard input and controlling terminal and pipes as
// standard output and error, while this process plays a pager on that
// terminal: it puts the terminal in raw mode, and once the question is on
// standard output types `pager_keys` and reads them itself, then restores
// the terminal and types `typed` once the question shows there (or after
// ten seconds). `screen` is what the terminal showed.
RunResult run_behind_a_pager(const RunOptions& options, const std::string& pager_keys,
                             const std::string& typed);

// The same with a pager that starts late: the terminal is the shell's
// (canonical) at first; `delay_ms` after the question is on standard output
// this process takes the terminal raw, types `pager_keys` and reads what
// of them it can, holds the terminal a while more, calls `while_held`, then
// gives it back and types `typed` once the question shows there after that
// (or after ten seconds).
RunResult run_with_late_pager(const RunOptions& options, int delay_ms,
                              const std::string& pager_keys,
                              const std::function<void()>& while_held, const std::string& typed);

// Runs the binary (in options.cwd, with options.args and options.home) in a
// background process group that is orphaned before the binary starts, with
// a pseudo-terminal, the session's controlling terminal, as standard input
// and pipes as standard output and error: a read of its terminal fails
// with EIO. Gives up after ten seconds (status -1).
RunResult run_in_orphaned_group(const RunOptions& options);

// Whether the child has ended within `milliseconds`, without reaping it.
bool ends_within(pid_t pid, int milliseconds);

// strace, for runs that watch or inject the binary's system calls.
inline constexpr const char* kStrace = "/usr/bin/strace";
// Why a run under strace cannot be made here (strace missing, or tracing
// refused, as a leak check under ptrace refuses it), or "" when it can.
std::string strace_unusable();

// The uid and gid an unprivileged run uses.
inline constexpr unsigned kNobody = 65534;

}  // namespace glyphmender::testing
