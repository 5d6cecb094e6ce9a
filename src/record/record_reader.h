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
#include "plan/directory_id.h"

namespace glyphmender {

// One run of a record: the working directory its header names, and when
// it started.
struct RecordedRun {
  std::string directory;
  std::optional<DirectoryId> directory_id;  // absent in records of earlier versions
  FileTime start;  // at the precision the header gives it
};

// One rename a record says was made, its paths absolute.
struct RecordedRename {
  std::string old_path;
  std::string new_path;
  std::size_t line = 0;  // its line in the record, from 1
  std::size_t run = 0;   // its run, an index into Record::runs
};

// A whole record: every rename made, in the record's order (failed pairs
// are left out), and the lines that a run stopped in the middle of
// writing, each of which ends its run's part of the record.
struct Record {
  std::vector<RecordedRun> runs;
  std::vector<RecordedRename> renames;
  std::vector<std::size_t> cut_lines;
};

// Reads a record (the log of one or more runs). Relative paths are taken
// from the directory in their run's header; the ".." components they begin
// with step out of it by name, as the run's working directory, a path with
// no links, had them when the run started (so a run that renamed its own
// working directory still names its entries truly). A line cut short is
// the end of its run's part when the record ends there or another run's
// header follows. When a line is no line of a record (a path holding a NUL,
// which no name can, among them), its number (from 1) instead.
std::variant<Record, std::size_t> read_record(std::string_view text);

// Reads the file at `path` whole, without blocking on it once `stop` is
// asked for: 0, or the error: EFBIG for a file larger than any record, or
// with a line longer than any record's line, which is refused before it
// fills memory; EINTR once a stop came.
int read_record_file(const std::string& path, const StopToken& stop, std::string& text);

}  // namespace glyphmender
