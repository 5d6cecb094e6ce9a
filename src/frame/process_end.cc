// The doors out of the process: the planned end with a status, the fatal
// stop, and the end by a signal. Each sends pending standard output first.

#include "frame/process_end.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "frame/repeat_interrupted.h"
#include "frame/standard_output.h"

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
    ssize_t n = 0;
    if (repeat_interrupted([&] { return n = ::writev(STDERR_FILENO, next, count); }, no_stop()) !=
            0 ||
        n == 0) {
      return;
    }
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

}  // namespace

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
  if (end.signal != 0) {
    if (!end.message.empty()) write_standard_error(end.message, end.detail);
    end_by_signal(end.signal);
  }
  if (end.status == ExitStatus::Fatal) {
    if (end.detail) fatal_stop(end.message, *end.detail);
    fatal_stop(end.message);
  }
  end_run(end.status);
}

}  // namespace glyphmender
