// The record of a run's renames, written as they happen: one line per pair,
// whole or not at all, in a file no other run writes to meanwhile.

#include "record/record_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "base/quoted.h"
#include "frame/os_error.h"
#include "frame/repeat_interrupted.h"
#include "record/record_words.h"

namespace glyphmender {

std::string record_header(std::string_view working_directory, const DirectoryId& id,
                          const FileTime& when, bool end_line_before) {
  std::tm utc = {};
  const std::time_t seconds = static_cast<std::time_t>(when.seconds);
  gmtime_r(&seconds, &utc);
  char time_text[48];
  const std::size_t length = std::strftime(time_text, sizeof time_text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(time_text + length, sizeof time_text - length, ".%09uZ",
                static_cast<unsigned>(when.nanoseconds % 1'000'000'000u));
  std::string line(end_line_before ? "\n" : "");
  line.append(kRecordHeader)
      .append(render_quoted(working_directory))
      .append(kRecordTime)
      .append(time_text);
  line.append(kRecordDirectory).append(std::to_string(id.device)).append(":");
  line.append(std::to_string(id.inode)).append(")\n");
  return line;
}

void append_record_line(std::string& line, std::string_view old_path, std::string_view new_path,
                        int error) {
  line.append(error == 0 ? kRecordRenamed : kRecordFailed);
  line.append(render_quoted(old_path)).append(kRecordArrow).append(render_quoted(new_path));
  if (error != 0) line.append(kRecordError).append(render_os_error(os_error(error)));
  line.append("\n");
}

RecordWriter::~RecordWriter() { finish(); }

int RecordWriter::open(const std::string& path) {
  char cwd[PATH_MAX];
  struct stat here;
  if (!getcwd(cwd, sizeof cwd) || ::stat(".", &here) != 0) return errno;
  // A FIFO waits here for a reader; a stop ends the wait.
  if (const int error = repeat_interrupted(
          [&] {
            return fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
          },
          stop_)) {
    return error;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    return error;
  }
  regular_ = S_ISREG(st.st_mode);
  size_ = st.st_size;
  // Held until the record is finished: another run's lines wait for none
  // of this run's, and none of them fall between.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || regular_)) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    return error;
  }
  path_ = path;
  working_directory_ = cwd;
  working_directory_id_ = {here.st_dev, here.st_ino};
  return 0;
}

FileTime RecordWriter::stamp_now() {
  struct stat st;
  if (futimens(fd_, nullptr) == 0 && fstat(fd_, &st) == 0) {
    return {static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  }
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

int RecordWriter::start() {
  const FileTime when = stamp_now();
  // A line an earlier run could not end is ended here, so this run's header
  // stands on a line of its own.
  bool end_line = false;
  if (regular_ && size_ > 0) {
    // The record is open for appending only: its end is read through a
    // descriptor of its own on the same file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const int reader = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    char last = '\n';
    end_line = reader >= 0 && pread(reader, &last, 1, size_ - 1) == 1 && last != '\n';
    if (reader >= 0) ::close(reader);
  }
  return write_line(record_header(working_directory_, working_directory_id_, when, end_line));
}

int RecordWriter::record(std::string_view old_path, std::string_view new_path, int error) {
  line_.clear();
  append_record_line(line_, old_path, new_path, error);
  return write_line(line_);
}

int RecordWriter::write_line(std::string_view line) {
  // One write per line, when the file takes it; a line cut short (a full
  // disk) is cut back off, so the record never ends in half a line, and the
  // error that stopped its rest is the one reported.
  std::size_t written = 0;
  int error = 0;
  while (written < line.size()) {
    // A FIFO or a terminal may wait for its reader: a stop ends the wait.
    if (!regular_ && (error = wait_until_ready(fd_, POLLOUT, stop_)) != 0) break;
    ssize_t n = 0;
    error = repeat_interrupted(
        [&] { return n = ::write(fd_, line.data() + written, line.size() - written); }, stop_);
    if (error == 0 && n == 0) error = EIO;
    if (error != 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (error == 0) {
    size_ += static_cast<off_t>(written);
    return 0;
  }
  // A cut that fails leaves half a line, which a reader takes for the end
  // of this run's part: the error that stopped the line is the one to
  // report either way.
  if (written > 0 && regular_) static_cast<void>(ftruncate(fd_, size_) == 0);
  return error;
}

int RecordWriter::finish() {
  if (fd_ < 0) return 0;
  // Only a file keeps what it was sent: a FIFO or a device has nothing to
  // send to a disk.
  int error = regular_ && fsync(fd_) != 0 ? errno : 0;
  if (::close(fd_) != 0 && error == 0 && errno != EINTR) error = errno;
  fd_ = -1;
  return error;
}

}  // namespace glyphmender
