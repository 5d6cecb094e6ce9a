// Runs the program under test as a child process and captures everything it
// writes, with the standard streams set up the way a test asks.

#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#ifndef GLYPHMENDER_BINARY
#error "GLYPHMENDER_BINARY must name the binary under test"
#endif

namespace glyphmender::testing {

namespace {

const std::string kPromptEnd = kAnswers + "\n";

// The child may exit before it reads its answer: writing to that pipe must
// fail with EPIPE (which write_all takes as "gone"), not kill the test.
void ignore_broken_pipe() {
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

void write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the child went away; its status tells the rest
    done += static_cast<std::size_t>(n);
  }
}

// Collects standard output and error until both close; hands the answer over
// when the prompt appears if `answer_fd` is still open.
void drain(pid_t pid, int out_fd, int err_fd, int& answer_fd, const RunOptions& options,
           RunResult& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  char buffer[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
        if (i == 0 && options.on_output) options.on_output(pid, result.out);
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    if (fds[0].fd >= 0 && options.close_stdout_after &&
        result.out.size() >= *options.close_stdout_after) {
      close(fds[0].fd);
      fds[0].fd = -1;
    }
    if (answer_fd >= 0 && result.out.find(kPromptEnd) != std::string::npos) {
      options.before_answer();
      write_all(answer_fd, options.input);
      close(answer_fd);
      answer_fd = -1;
    }
  }
}

// The child starts with every signal at its default and none blocked: a
// signal the test process ignores (SIGPIPE here, SIGINT under a script's
// `&`) would stay ignored across exec, and the program keeps it so.
void default_signals() {
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Words for execve: the strings and the null-terminated pointers to them,
// which stay valid while this lives.
class ExecWords {
 public:
  explicit ExecWords(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// The whole environment of every run: nothing from the test's own.
ExecWords environment(const std::optional<std::string>& home) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  if (home) env.push_back("HOME=" + *home);
  return ExecWords(std::move(env));
}

// The child's exit status, or 128 + the signal that ended it.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A copy of the binary that any user may run: the build tree may sit below a
// directory that only root can enter. Removed when the tests end.
class UnprivilegedCopy {
 public:
  UnprivilegedCopy() : dir_("/tmp/glyphmender-e2e-XXXXXX") {
    if (!mkdtemp(dir_.data()) || chmod(dir_.c_str(), 0755) != 0) {
      throw std::runtime_error("cannot make a directory for the binary");
    }
    path_ = dir_ + "/glyphmender";
    std::error_code error;
    std::filesystem::copy_file(GLYPHMENDER_BINARY, path_, error);
    if (error || chmod(path_.c_str(), 0755) != 0)
      throw std::runtime_error("cannot copy the binary");
  }
  ~UnprivilegedCopy() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

const std::string& unprivileged_binary() {
  static const UnprivilegedCopy copy;
  return copy.path();
}

// The words of a run of the binary with these arguments.
ExecWords binary_words(const std::vector<std::string>& args) {
  std::vector<std::string> words = {GLYPHMENDER_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return ExecWords(std::move(words));
}

// A terminal for a run's standard input, and pipes for its output and errors.
struct TerminalStreams {
  int master = -1;
  int terminal = -1;
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
};

TerminalStreams open_terminal_streams() {
  TerminalStreams s;
  if (openpty(&s.master, &s.terminal, nullptr, nullptr, nullptr) != 0 || pipe(s.out) != 0 ||
      pipe(s.err) != 0) {
    throw std::runtime_error("openpty or pipe failed");
  }
  return s;
}

// Starts the binary as the leader of a session whose controlling terminal
// is the streams' terminal, its standard input; the parent keeps the ends
// of the pipes it reads.
pid_t start_on_terminal(const RunOptions& options, const ExecWords& argv, const ExecWords& envp,
                        const TerminalStreams& s) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    default_signals();
    setsid();
    ioctl(s.terminal, TIOCSCTTY, 0);
    dup2(s.terminal, 0);
    dup2(s.out[1], 1);
    dup2(s.err[1], 2);
    close_range(3, ~0u, 0);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(argv.get()[0], argv.get(), envp.get());
    _exit(127);
  }
  close(s.out[1]);
  close(s.err[1]);
  return pid;
}

// Reads `fd` into `seen` until `text` is in it: false when ten seconds pass
// without output, or the stream ends, before that.
bool read_until(int fd, std::string& seen, const std::string& text) {
  char buffer[4096];
  while (seen.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 10000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Appends what the terminal holds still to `screen`, without waiting.
void read_what_is_left(int master, std::string& screen) {
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return;
    screen.append(buffer, static_cast<std::size_t>(n));
  }
}

// The terminal's mode, and the raw mode a pager sets from it.
termios mode_of(int terminal) {
  termios mode;
  tcgetattr(terminal, &mode);
  return mode;
}
void take_raw(int terminal, const termios& canonical) {
  termios raw = canonical;
  cfmakeraw(&raw);
  tcsetattr(terminal, TCSANOW, &raw);
}

// A run on a terminal, to its end: its output and errors read, its status
// taken, and what the terminal showed last (the typed keys' echo) added
// to the screen.
void finish_on_terminal(pid_t pid, const TerminalStreams& streams, RunResult& result) {
  int answer_fd = -1;
  drain(pid, streams.out[0], streams.err[0], answer_fd, RunOptions{}, result);
  result.status = wait_for(pid);
  read_what_is_left(streams.master, result.screen);
  close(streams.master);
}

}  // namespace

RunResult run_glyphmender(const RunOptions& options) {
  ignore_broken_pipe();
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (options.stdout_mode == Stdout::BrokenPipe) {
    close(out_pipe[0]);  // no reader, before the child even starts
    out_pipe[0] = -1;
  }

  std::vector<std::string> argv_text;
  const bool drop = options.unprivileged && geteuid() == 0;
  if (drop) {
    const std::string id = std::to_string(kNobody);
    argv_text = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
  }
  argv_text.insert(argv_text.end(), options.under.begin(), options.under.end());
  argv_text.push_back(drop ? unprivileged_binary() : GLYPHMENDER_BINARY);
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  const ExecWords argv(std::move(argv_text));
  const ExecWords envp = environment(options.home);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    default_signals();
    for (const int signal : options.ignored_signals) std::signal(signal, SIG_IGN);
    switch (options.stdin_mode) {
      case Stdin::Data:
        dup2(in_pipe[0], 0);
        break;
      case Stdin::Closed:
        close(0);
        break;
      case Stdin::OpenEmpty:
        dup2(in_pipe[0], 0);
        break;
      case Stdin::Directory: {
        const int fd = open(options.stdin_directory.c_str(), O_RDONLY | O_DIRECTORY);
        dup2(fd, 0);
        close(fd);
        break;
      }
    }
    if (options.stdout_mode == Stdout::Closed) {
      close(1);
    } else {
      dup2(out_pipe[1], 1);
    }
    dup2(err_pipe[1], 2);
    if (options.nonblocking_stdin) fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    if (options.nonblocking_stdout) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    // Nothing else the test process holds: a limit on descriptors is the
    // program's own.
    close_range(3, ~0u, 0);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.max_open_files) {
      const rlimit limit{*options.max_open_files, *options.max_open_files};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    }
    if (options.max_memory) {
      const rlimit limit{*options.max_memory, *options.max_memory};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    if (options.max_file_size) {
      const rlimit limit{*options.max_file_size, *options.max_file_size};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    execve(argv.get()[0], argv.get(), envp.get());
    _exit(127);
  }

  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int answer_fd = in_pipe[1];
  int kept_open = -1;  // Stdin::OpenEmpty: closed once the run has ended
  if (options.stdin_mode == Stdin::OpenEmpty) {
    kept_open = answer_fd;
    answer_fd = -1;
  } else if (!options.before_answer) {
    // Answers are a few bytes: they fit in the pipe before the child reads.
    write_all(answer_fd, options.input);
    close(answer_fd);
    answer_fd = -1;
  }

  if (options.stdout_mode == Stdout::Unread) options.while_unread(pid, out_pipe[0]);
  RunResult result;
  drain(pid, out_pipe[0], err_pipe[0], answer_fd, options, result);
  if (answer_fd >= 0) close(answer_fd);
  result.status = wait_for(pid);
  if (kept_open >= 0) close(kept_open);
  return result;
}

RunResult run_with_keyboard_only(const RunOptions& options, const std::string& question,
                                 const std::string& keys) {
  ignore_broken_pipe();
  const ExecWords argv = binary_words(options.args);
  const ExecWords envp = environment(options.home);
  const TerminalStreams streams = open_terminal_streams();
  const pid_t pid = start_on_terminal(options, argv, envp, streams);
  close(streams.terminal);
  RunResult result;
  // The terminal first: the question comes there once the listing is out.
  result.prompt_seen = read_until(streams.master, result.screen, question);
  write_all(streams.master, keys);
  finish_on_terminal(pid, streams, result);
  return result;
}

RunResult run_behind_a_pager(const RunOptions& options, const std::string& pager_keys,
                             const std::string& typed) {
  ignore_broken_pipe();
  const ExecWords argv = binary_words(options.args);
  const ExecWords envp = environment(options.home);
  const TerminalStreams streams = open_terminal_streams();
  const int terminal = streams.terminal;
  const termios canonical = mode_of(terminal);
  take_raw(terminal, canonical);  // the pager holds the terminal from the start
  const pid_t pid = start_on_terminal(options, argv, envp, streams);
  RunResult result;
  read_until(streams.out[0], result.out, kPromptEnd);
  // The pager's keys, which the pager reads; then a while in raw mode.
  write_all(streams.master, pager_keys);
  usleep(300 * 1000);
  char buffer[4096];
  for (std::size_t got = 0; got < pager_keys.size();) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  usleep(300 * 1000);
  tcsetattr(terminal, TCSANOW, &canonical);
  read_until(streams.master, result.screen, "Type yes to go ahead: ");
  write_all(streams.master, typed);
  close(terminal);
  finish_on_terminal(pid, streams, result);
  return result;
}

RunResult run_with_late_pager(const RunOptions& options, int delay_ms,
                              const std::string& pager_keys,
                              const std::function<void()>& while_held, const std::string& typed) {
  ignore_broken_pipe();
  const ExecWords argv = binary_words(options.args);
  const ExecWords envp = environment(options.home);
  const TerminalStreams streams = open_terminal_streams();
  const int terminal = streams.terminal;
  const termios canonical = mode_of(terminal);
  const pid_t pid = start_on_terminal(options, argv, envp, streams);
  RunResult result;
  read_until(streams.out[0], result.out, kPromptEnd);
  usleep(static_cast<useconds_t>(delay_ms) * 1000);
  take_raw(terminal, canonical);
  write_all(streams.master, pager_keys);
  // The pager reads through a descriptor of its own, which never waits: a
  // key the run took is not there to read.
  const std::string own = "/proc/self/fd/" + std::to_string(terminal);
  const int pager = open(own.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char buffer[4096];
  for (std::size_t got = 0; pager >= 0 && got < pager_keys.size();) {
    pollfd p{pager, POLLIN, 0};
    if (poll(&p, 1, 300) <= 0) break;
    const ssize_t n = read(pager, buffer, sizeof buffer);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (pager >= 0) close(pager);
  usleep(300 * 1000);
  while_held();
  read_what_is_left(streams.master, result.screen);
  tcsetattr(terminal, TCSANOW, &canonical);
  std::string after;
  read_until(streams.master, after, "Type yes to go ahead: ");
  result.screen += after;
  result.prompt_seen = after.find("Type yes to go ahead: ") != std::string::npos;
  write_all(streams.master, typed);
  close(terminal);
  finish_on_terminal(pid, streams, result);
  return result;
}

RunResult run_in_orphaned_group(const RunOptions& options) {
  ignore_broken_pipe();
  const ExecWords argv = binary_words(options.args);
  const ExecWords envp = environment(options.home);
  int master = -1;
  int terminal = -1;
  int out_pipe[2], err_pipe[2], orphaned[2], job_pid[2];
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0 || pipe(out_pipe) != 0 ||
      pipe(err_pipe) != 0 || pipe(orphaned) != 0 || pipe(job_pid) != 0) {
    throw std::runtime_error("openpty or pipe failed");
  }
  // The session leader holds the terminal in the foreground, as a shell
  // does, and lives on; a middle process makes a group of its own, starts
  // the job in it and exits, as "(glyphmender DIR &)" leaves a job. Then no
  // member of the job's group has a parent in the session outside it:
  // orphaned. The job becomes this process's child, which reaps it.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t leader = fork();
  if (leader < 0) throw std::runtime_error("fork failed");
  if (leader == 0) {
    default_signals();
    setsid();
    ioctl(terminal, TIOCSCTTY, 0);
    const pid_t middle = fork();
    if (middle == 0) {
      setpgid(0, 0);
      const pid_t job = fork();
      if (job == 0) {
        close(orphaned[1]);
        char byte;
        // End of file once the middle process has exited.
        while (read(orphaned[0], &byte, 1) < 0 && errno == EINTR) {
        }
        dup2(terminal, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close_range(3, ~0u, 0);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        execve(argv.get()[0], argv.get(), envp.get());
        _exit(127);
      }
      write_all(job_pid[1], std::to_string(job));
      _exit(0);
    }
    close_range(3, ~0u, 0);
    wait_for(middle);
    for (;;) pause();  // until the test ends it
  }
  close(terminal);
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(orphaned[0]);
  close(orphaned[1]);
  close(job_pid[1]);
  char digits[32] = {};
  ssize_t got = -1;
  while ((got = read(job_pid[0], digits, sizeof digits - 1)) < 0 && errno == EINTR) {
  }
  close(job_pid[0]);
  const pid_t job = got > 0 ? static_cast<pid_t>(std::atoi(digits)) : -1;
  RunResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  char buffer[65536];
  bool timed_out = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const int ready = poll(fds, 2, 10000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  if (timed_out && job > 0) kill(job, SIGKILL);
  result.status = job > 0 ? wait_for(job) : -1;
  if (timed_out) result.status = -1;
  kill(leader, SIGKILL);
  wait_for(leader);
  close(master);
  return result;
}

std::string strace_unusable() {
  if (access(kStrace, X_OK) != 0) return "strace is not installed (tools/dev test installs it)";
  RunOptions probe = run_options("/", {"--help"}, "");
  probe.under = {kStrace, "-o", "/dev/null", "-e", "trace=none"};
  if (run_glyphmender(probe).status != 0) return "strace cannot trace the binary here";
  return "";
}

bool ends_within(pid_t pid, int milliseconds) {
  for (int waited = 0;; waited += 10) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    if (waited >= milliseconds) return false;
    usleep(10 * 1000);
  }
}

RunResult run_on_terminal(const std::vector<std::string>& args, const std::string& home,
                          const std::string& prompt, const std::string& answer) {
  ignore_broken_pipe();
  const ExecWords argv = binary_words(args);
  const ExecWords envp = environment(home);

  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    default_signals();
    execve(argv.get()[0], argv.get(), envp.get());
    _exit(127);
  }
  RunResult result;
  bool answered = false;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // Ten seconds without output while waiting for the prompt: it never came.
    const int ready = poll(&p, 1, answered ? -1 : 10000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the child has closed the terminal
    result.out.append(buffer, static_cast<std::size_t>(n));
    if (!answered && result.out.find(prompt) != std::string::npos) {
      result.prompt_seen = true;
      write_all(master, answer);
      answered = true;
    }
  }
  if (!answered) kill(pid, SIGKILL);
  close(master);
  result.status = wait_for(pid);
  return result;
}

}  // namespace glyphmender::testing
