#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frame/file_time.h"
#include "frame/interrupt.h"
#include "plan/text_blocks.h"
#include "system/system_calls.h"

namespace glyphmender {

// One run of a record: the working directory its header names, and when
// it started. (The header's device and inode of that directory, which
// records of earlier versions lack, say what it was; the undo goes by its
// name, as the run's relative paths do, so they are read only for their
// form.)
struct RecordedRun {
  std::string directory;
  FileTime start;  // at the precision the header gives it
};

// One rename a record says was made, its paths absolute: each a directory
// (ending in "/") and a name. The views live as long as their record.
struct RecordedRename {
  std::string_view old_directory;
  std::string_view old_name;
  std::string_view new_directory;
  std::string_view new_name;
  std::size_t run = 0;  // an index into Record::runs

  std::string old_path() const { return std::string(old_directory).append(old_name); }
  std::string new_path() const { return std::string(new_directory).append(new_name); }
};

// A whole record: every rename made, in the record's order (failed pairs
// are left out), and the lines that a run stopped in the middle of
// writing, each of which ends its run's part of the record. The paths are
// packed, each directory kept once for the renames that follow each other
// in it, so that a record takes little more memory than its file.
class Record {
 public:
  std::vector<RecordedRun> runs;
  std::vector<std::size_t> cut_lines;

  std::size_t size() const { return renames_.size(); }
  RecordedRename operator[](std::size_t i) const;
  // Adds a rename of run `run`, its paths absolute; false for a name longer
  // than any name can be.
  bool add(std::string_view old_path, std::string_view new_path, std::size_t run);

 private:
  struct Rename {
    const char* names;  // old name, then new name
    std::uint32_t old_directory;
    std::uint32_t new_directory;
    std::uint16_t old_length;
    std::uint16_t new_length;
    std::uint32_t run;
  };
  std::uint32_t directory_of(std::string_view directory);

  TextBlocks text_;
  std::vector<std::string_view> directories_;
  std::vector<Rename> renames_;
};

// Reads a record (the log of one or more runs) as its bytes come, line by
// line. Relative paths are taken from the directory in their run's header;
// the ".." components they begin with step out of it by name, as the run's
// working directory, a path with no links, had them when the run started
// (so a run that renamed its own working directory still names its entries
// truly). A line cut short is the end of its run's part when the record
// ends there or another run's header follows. A line that is no line of a
// record (a path holding a NUL, which no name can, among them) ends the
// reading: nothing after it is looked at.
class RecordReader {
 public:
  // Takes the next bytes of the record: false once a line is no line of a
  // record.
  bool feed(std::string_view bytes);
  // The longest line fed so far, its end not yet come included.
  std::size_t longest_line() const { return longest_line_; }
  // Once every byte is fed: the record, or the number (from 1) of its
  // first line that is no line of a record.
  std::variant<Record, std::size_t> finish();

 private:
  bool take_line(std::string_view line);

  Record record_;
  std::string partial_;  // the start of a line whose end has not come yet
  std::size_t number_ = 0;
  std::optional<std::size_t> cut_;  // a line cut short, if the next is no header
  std::size_t bad_line_ = 0;
  std::size_t longest_line_ = 0;
};

// A record read whole from `text`.
std::variant<Record, std::size_t> read_record(std::string_view text);

// Reads the record in the file at `path`, without blocking on it once
// `stop` is asked for, and only up to its first line that is no line of a
// record: 0 and what read_record gives; or the error: EFBIG for a file
// larger than any record, or with a line longer than any record's line,
// which is refused before it fills memory; EINTR once a stop came. Every
// call on the file goes through `sys`.
int read_record_file(const std::string& path, const StopToken& stop,
                     std::variant<Record, std::size_t>& read,
                     SystemCalls& sys = real_system_calls());

}  // namespace glyphmender
