#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

#include "frame/file_time.h"
#include "frame/interrupt.h"
#include "plan/directory_id.h"
#include "system/system_calls.h"

namespace glyphmender {

// The record that --log keeps: FILE is opened before the scan, to append
// only (made with mode 0600 when missing, never truncated), and locked for
// the whole run, so that the lines of two runs never mix. A run that
// reaches the renames writes a header, then one line per pair as soon as its
// rename returns, each with a single write when it can, so that a run killed
// at any instant leaves every rename it made recorded but at most the one in
// flight; a line the file system cannot take whole is cut off again. The
// record reaches the disk (fsync) when the run finishes it.
class RecordWriter {
 public:
  // Every call on the record goes through `sys`.
  explicit RecordWriter(const StopToken& stop = no_stop(), SystemCalls& sys = real_system_calls())
      : stop_(stop), sys_(sys) {}
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;
  ~RecordWriter();

  // Opens `path` and learns the working directory relative paths are
  // relative to: 0, or the error: EWOULDBLOCK when another run holds the
  // record, EINTR when a stop came while the open waited (a FIFO nobody
  // reads).
  int open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Writes the header line of this run (on a line of its own, even after a
  // line an earlier run left unfinished), with the time the kernel stamps
  // on the record right then, so that a change made since (a link on a
  // recorded path) bears a stamp no earlier; and then one record: 0, or the
  // error that kept the line from the record (EINTR once a stop is asked
  // for: the line is given up).
  int start();
  int record(std::string_view old_path, std::string_view new_path, int error);

  // Sends the record to the disk and closes it: 0, or the error of the
  // fsync or the close.
  int finish();

 private:
  int write_line(std::string_view line);
  // The record's times set to now, as the kernel stamps them; the clock's
  // own time where it cannot be.
  FileTime stamp_now();

  // Closes the record after a failed open: the error.
  int give_up(int error);

  const StopToken& stop_;
  SystemCalls& sys_;
  int fd_ = -1;
  bool regular_ = false;  // a regular file: its size is known, its lines can be cut back
  off_t size_ = 0;        // the file's size, for a regular one
  std::string path_;
  std::string working_directory_;
  DirectoryId working_directory_id_;
  std::string line_;  // kept to spare an allocation per record
};

// The lines of a record (record_words.h), each ending in a line break (the
// header after one more, with `end_line_before`); a failed pair's error is
// shown as a failed rename shows it.
std::string record_header(std::string_view working_directory, const DirectoryId& id,
                          const FileTime& when, bool end_line_before = false);
void append_record_line(std::string& line, std::string_view old_path, std::string_view new_path,
                        int error);

}  // namespace glyphmender
