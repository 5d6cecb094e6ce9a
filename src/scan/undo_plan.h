#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frame/interrupt.h"
#include "frame/output_channel.h"
#include "frame/run_end.h"
#include "scan/rename_plan.h"

namespace glyphmender {

// One rename a record says was made, its paths absolute.
struct RecordedRename {
  std::string old_path;
  std::string new_path;
};

// Reads a whole record (the log of one or more runs): every rename made,
// in the record's order, each relative path resolved against the working
// directory in its run's header; failed pairs are left out. When a line is
// not a line of a record, its number (from 1) instead.
std::variant<std::vector<RecordedRename>, std::size_t> read_record(std::string_view text);

// The undo phase: reads `file`, prints the banner and lists, the latest
// first, each rename back (from the new path to the old name, inside the
// directory the entry is in now) or why it cannot be made: its entry is
// missing, or its old name is taken. A record that cannot be read, or holds
// a line that is not a record's, ends the run before any change.
PhaseResult<RenamePlan> plan_undo(const std::string& file, OutputChannel& out,
                                  const StopToken& stop);

}  // namespace glyphmender
