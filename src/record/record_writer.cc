// The record of a run's renames, written as they happen: one line per pair,
// whole or not at all, in a file no other run writes to meanwhile.

#include "record/record_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "base/quoted.h"
#include "frame/os_error.h"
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
  if (!getcwd(cwd, sizeof cwd)) return errno;
  NameStatus here;
  if (const int error = sys_.status(AT_FDCWD, ".", here)) return error;
  // A FIFO waits here for a reader; a stop ends the wait.
  if (const int error =
          sys_.open_at(AT_FDCWD, path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, fd_)) {
    fd_ = -1;
    return error;
  }
  NameStatus status;
  if (const int error = sys_.fstat(fd_, status)) return give_up(error);
  regular_ = status.kind == NameStatus::Kind::Regular;
  size_ = static_cast<off_t>(status.size);
  // Held until the record is finished: another run's lines wait for none
  // of this run's, and none of them fall between. A FIFO or a device that
  // takes no lock is held by nothing, and needs nothing.
  if (const int error = sys_.lock(fd_, true); error == EWOULDBLOCK || (error != 0 && regular_)) {
    return give_up(error);
  }
  path_ = path;
  working_directory_ = cwd;
  working_directory_id_ = {here.device, here.inode};
  return 0;
}

int RecordWriter::give_up(int error) {
  sys_.close(fd_);
  fd_ = -1;
  return error;
}

FileTime RecordWriter::stamp_now() {
  NameStatus stamped;
  if (sys_.stamp_now(fd_) == 0 && sys_.fstat(fd_, stamped) == 0) {
    return {stamped.mtime_seconds, stamped.mtime_nanoseconds};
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
    int reader = -1;
    if (sys_.open_at(AT_FDCWD, self.c_str(), O_RDONLY | O_CLOEXEC, reader) == 0) {
      std::string last;
      end_line = sys_.read_at(reader, static_cast<std::uint64_t>(size_ - 1), 1, last) == 0 &&
                 last.size() == 1 && last[0] != '\n';
      sys_.close(reader);
    }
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
    std::size_t n = 0;
    error = sys_.write(fd_, line.substr(written), n);
    if (error == 0 && n == 0) error = EIO;
    if (error != 0) break;
    written += n;
  }
  if (error == 0) {
    size_ += static_cast<off_t>(written);
    return 0;
  }
  // A cut that fails leaves half a line, which a reader takes for the end
  // of this run's part: the error that stopped the line is the one to
  // report either way.
  if (written > 0 && regular_)
    static_cast<void>(sys_.truncate(fd_, static_cast<std::uint64_t>(size_)));
  return error;
}

int RecordWriter::finish() {
  if (fd_ < 0) return 0;
  // Only a file keeps what it was sent: a FIFO or a device has nothing to
  // send to a disk.
  int error = regular_ ? sys_.sync(fd_) : 0;
  if (const int closed = sys_.close(fd_); error == 0) error = closed;
  fd_ = -1;
  return error;
}

}  // namespace glyphmender
