#pragma once

#include <optional>

#include "frame/output_channel.h"
#include "frame/run_end.h"
#include "scan/rename_plan.h"

namespace glyphmender {

// Whether an answer byte declines: only "n" and "N" do; Enter, end of input
// (no byte) and everything else agree.
bool answer_declines(std::optional<unsigned char> answer);

// Asks once, on `out`, whether to go ahead, and reads the answer from the
// descriptor `input`. Returns nothing when the renames may start; otherwise
// how the run ends: "Nothing to do." (status 0) for an empty plan, status 1
// when the user declines, a fatal stop when the answer cannot be read, or
// the signal that interrupted the wait (`stop`).
std::optional<RunEnd> confirm_plan(const RenamePlan& plan, OutputChannel& out, int input,
                                   const StopToken& stop);

}  // namespace glyphmender
