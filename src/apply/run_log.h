#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace glyphmender {

// The record that --log keeps: FILE is opened before the scan, to append
// only (made with mode 0600 when missing, never truncated). A run that
// reaches the renames writes a header, then one line per pair as soon as
// its rename returns, each with a single write, so that a run killed at any
// instant leaves every rename it made recorded but at most the one in
// flight. The record reaches the disk (fsync) when the log is destroyed.
class RunLog {
 public:
  RunLog() = default;
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;
  ~RunLog();

  // Opens `path` and learns the working directory relative paths are
  // relative to: 0, or the error.
  int open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Writes the header line of this run, for its start at `when`, and then
  // one record: 0, or the error that kept the line from the log.
  int start(std::time_t when);
  int record(std::string_view old_path, std::string_view new_path, int error);

 private:
  int write_line(const std::string& line) const;

  int fd_ = -1;
  std::string path_;
  std::string working_directory_;
  std::string line_;  // kept to spare an allocation per record
};

// The lines of a log (frame/record_lines.h), each ending in a line break;
// a failed pair's error is shown as a failed rename shows it.
std::string log_header(std::string_view working_directory, std::time_t when);
void append_log_record(std::string& line, std::string_view old_path, std::string_view new_path,
                       int error);

}  // namespace glyphmender
