#pragma once

#include <string>

#include "apply/claim_journal.h"
#include "frame/interrupt.h"
#include "frame/output_channel.h"
#include "frame/run_end.h"
#include "plan/rename_plan.h"
#include "system/system_calls.h"

namespace glyphmender {

// The undo phase: reads the record in `file`, prints the banner and lists,
// the latest first, each rename back (from the new path to the old name,
// inside the directory the entry is in now) or why it cannot be made: its
// entry is missing, its old name is taken, a later rename of it was not
// undone, or a link made since the record turns its path elsewhere. A
// placeholder that a killed run left at the old name (`journal` knows it)
// does not count as taken. A record that cannot be read, is too large, or
// holds a line that is not a record's ends the run before any change; so
// does a stop. Every check of the tree is a call of `sys`.
PhaseResult<RenamePlan> plan_undo(const std::string& file, OutputChannel& out,
                                  const StopToken& stop, ClaimJournal& journal, SystemCalls& sys);

}  // namespace glyphmender
