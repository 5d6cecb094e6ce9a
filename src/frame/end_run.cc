// The doors out of the process: the planned end with a status, the fatal
// stop, and the end by a signal. Each sends pending standard output first.
// The standard-output channel lives here too, since what its failures mean
// is a question of how the run ends.

#include "frame/end_run.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "frame/os_error.h"

namespace glyphmender {

namespace {

// Standard error is unbuffered: the line goes out in as few writes as the
// descriptor allows, built without allocating, since a fatal stop may come
// from a failed allocation. Failures are ignored; there is nowhere to report
// them.
void write_standard_error(std::string_view message, std::optional<std::string_view> detail) {
  iovec pieces[5];
  int count = 0;
  const auto add = [&](std::string_view text) {
    pieces[count++] = {const_cast<char*>(text.data()), text.size()};
  };
  add("glyphmender: ");
  add(message);
  if (detail) {
    add(": ");
    add(*detail);
  }
  add("\n");
  iovec* next = pieces;
  while (count > 0) {
    const ssize_t n = ::writev(STDERR_FILENO, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    auto left = static_cast<std::size_t>(n);
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
}

// A terminal that hangs up fails the write with EIO before the shell passes
// the hangup on: give SIGHUP a moment to come, so the run ends by it.
bool wait_for_hangup() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  for (int i = 0; i < 50 && !process_stop().requested(); ++i) {
    const timespec pause = {0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  return process_stop().requested();
}

void fail_printing(int error) {
  if (process_stop().requested() || (error == EIO && wait_for_hangup()))
    end_by_signal(process_stop().signal());
  fatal_stop("failed printing to stdout", render_short_error(os_error(error)));
}

}  // namespace

OutputChannel& standard_output() {
  static FdSink sink(STDOUT_FILENO);
  static OutputChannel channel(sink, fail_printing, process_stop());
  return channel;
}

void end_by_signal(int signal) {
  // A failure here has nowhere to go; the signal still ends the process.
  standard_output().take("\n");
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  _exit(128 + signal);
}

void end_run(ExitStatus status) {
  standard_output().send_buffered();
  std::exit(static_cast<int>(status));
}

void fatal_stop(std::string_view message, std::optional<std::string_view> detail) {
  write_standard_error(message, detail);
  end_run(ExitStatus::Fatal);
}

void finish_run(const RunEnd& end) {
  if (end.signal != 0) end_by_signal(end.signal);
  if (end.status == ExitStatus::Fatal) {
    if (end.detail) fatal_stop(end.message, *end.detail);
    fatal_stop(end.message);
  }
  end_run(end.status);
}

}  // namespace glyphmender
