#pragma once

#include <optional>
#include <string_view>

#include "apply/claim_journal.h"
#include "frame/interrupt.h"
#include "frame/output_channel.h"
#include "frame/run_end.h"
#include "plan/rename_plan.h"
#include "record/record_writer.h"
#include "system/system_calls.h"

namespace glyphmender {

// What a run adds to its renames.
struct ApplyOptions {
  RecordWriter* log = nullptr;  // records each pair as it ends (--log)
  // How each progress report starts, the carriage return included: one
  // piece, so that a burst never ends in a lone "\r".
  std::string_view progress = "\rCleaning ";
};

// Renames every planned entry in plan order, each inside the directory the
// scan listed it in. A failure is printed to `out` and the loop goes on;
// progress is printed after every pair, then "Done.". An interrupt stops the
// loop after the rename in flight, the last one included, and is handed back.
// A log that cannot be written stops the loop before the next rename: the
// fatal stop is handed back (or the stop, when one made the write give up).
PhaseResult<Continue> apply_renames(const RenamePlan& plan, OutputChannel& out,
                                    const StopToken& stop, ClaimJournal& journal,
                                    const ApplyOptions& options = {},
                                    SystemCalls& sys = real_system_calls());

}  // namespace glyphmender
