#pragma once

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
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + signal
};

// Runs the built glyphmender binary with a clean environment.
RunResult run_glyphmender(const RunOptions& options);

// The uid and gid an unprivileged run uses.
inline constexpr unsigned kNobody = 65534;

// "a\"b" for a"b: the quoted form of a plain path in messages.
std::string quoted(const std::string& text);

// One listed pair: quoted old path, " →", quoted new path, an empty line.
std::string listed(const std::string& old_path, const std::string& new_path);

inline constexpr const char* kBanner = "Scanning for files to fix\u2026\n";

}  // namespace glyphmender::testing
