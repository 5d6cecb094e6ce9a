#pragma once

#include <sys/types.h>
#include <cstddef>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace glyphmender::testing {

enum class Stdin {
  Data,       // `input` through a pipe, then end of input
  Closed,     // descriptor 0 not open
  Directory,  // a directory opened for reading: the read fails
};

enum class Stdout {
  Pipe,        // captured
  Closed,      // descriptor 1 not open
  BrokenPipe,  // a pipe whose reader is gone from the start
};

struct RunOptions {
  std::vector<std::string> args;
  std::string input;  // the answer, for Stdin::Data
  Stdin stdin_mode = Stdin::Data;
  std::string stdin_directory = "/";
  Stdout stdout_mode = Stdout::Pipe;
  std::optional<std::string> home;  // HOME; unset when empty optional
  std::string cwd;                  // where to run; the current one if empty
  bool unprivileged = false;        // run as nobody (uid/gid 65534)
  // Called once the prompt is on standard output; the answer is written
  // only after it returns. Without it the answer is written at once.
  std::function<void()> before_answer;
  // Stop reading standard output after this many bytes, closing the pipe.
  std::optional<std::size_t> close_stdout_after;
  std::optional<unsigned> max_open_files;  // RLIMIT_NOFILE of the child
  std::optional<std::size_t> max_memory;   // RLIMIT_AS of the child, in bytes
  // Called with the child's pid and all of standard output so far, each
  // time more of it arrives.
  std::function<void(pid_t, const std::string&)> on_output;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + signal
};

// Runs the built glyphmender binary with a clean environment.
RunResult run_glyphmender(const RunOptions& options);

// Runs the binary with a pseudo-terminal as standard input and output; the
// answer is typed only once `prompt` is on screen. Returns what the screen
// showed (out) and the status; err is empty if the prompt never appeared.
RunResult run_on_terminal(const std::vector<std::string>& args, const std::string& home,
                          const std::string& prompt, const std::string& answer);

// The uid and gid an unprivileged run uses.
inline constexpr unsigned kNobody = 65534;

// "a\"b" for a"b: the quoted form of a plain path in messages.
std::string quoted(const std::string& text);

// One listed pair: quoted old path, " →", quoted new path, an empty line.
std::string listed(const std::string& old_path, const std::string& new_path);

inline constexpr const char* kBanner = "Scanning for files to fix\u2026\n";

// The question before the renames, with the empty line before it.
std::string prompt(int total);

// The failure lines of the rename phase that tests meet most.
inline const std::string kNotFound =
    "Rename failed: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n";
inline const std::string kExists =
    "Rename failed: Os { code: 17, kind: AlreadyExists, message: \"File exists\" }\n";
inline const std::string kDenied =
    "Rename failed: Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }\n";

}  // namespace glyphmender::testing
