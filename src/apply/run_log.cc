// The record of a run's renames, written as they happen.

#include "apply/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "frame/os_error.h"
#include "frame/record_lines.h"
#include "frame/render_quoted.h"

namespace glyphmender {

std::string log_header(std::string_view working_directory, std::time_t when) {
  std::tm utc = {};
  gmtime_r(&when, &utc);
  char time_text[32];
  // With a four-digit year the text takes 20 characters and a terminator, well within the 32
  // bytes.
  std::strftime(time_text, sizeof time_text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line(kRecordHeader);
  line.append(render_quoted(working_directory)).append(kRecordTime).append(time_text).append("\n");
  return line;
}

void append_log_record(std::string& line, std::string_view old_path, std::string_view new_path,
                       int error) {
  line.append(error == 0 ? kRecordRenamed : kRecordFailed);
  line.append(render_quoted(old_path)).append(kRecordArrow).append(render_quoted(new_path));
  if (error != 0) line.append(kRecordError).append(render_os_error(os_error(error)));
  line.append("\n");
}

RunLog::~RunLog() {
  if (fd_ < 0) return;
  // Must come before the close, while the descriptor is still valid. A destructor has no way to
  // return an error, so the result is dropped.
  fsync(fd_);
  ::close(fd_);
}

int RunLog::open(const std::string& path) {
  char cwd[PATH_MAX];
  // Asked first, so that a failure here returns before the log file is created and leaves fd_ at
  // -1.
  if (!getcwd(cwd, sizeof cwd)) return errno;
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return errno;
  path_ = path;
  working_directory_ = cwd;
  return 0;
}

// Needs a successful open before it, which supplies both the descriptor and the directory named in
// the header.
int RunLog::start(std::time_t when) { return write_line(log_header(working_directory_, when)); }

int RunLog::record(std::string_view old_path, std::string_view new_path, int error) {
  line_.clear();
  append_log_record(line_, old_path, new_path, error);
  return write_line(line_);
}

int RunLog::write_line(const std::string& line) const {
  // One write per line: appended whole, or the log is failing.
  for (;;) {
    const ssize_t n = ::write(fd_, line.data(), line.size());
    if (n == static_cast<ssize_t>(line.size())) return 0;
    // A write interrupted with -1 has appended nothing, so repeating it cannot duplicate the line.
    if (n < 0 && errno == EINTR) continue;
    // A short write sets no errno, so it is reported as EIO; the rest of the line is not sent in a
    // second write.
    return n < 0 ? errno : EIO;
  }
}

}  // namespace glyphmender
