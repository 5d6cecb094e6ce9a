#pragma once

#include <optional>

#include "scan/rename_plan.h"

namespace glyphmender {

// Whether an answer byte declines: only "n" and "N" do; Enter, end of input
// (no byte) and everything else agree.
bool answer_declines(std::optional<unsigned char> answer);

// Returns when the user agrees to the plan. Ends the process with
// "Nothing to do." (status 0) for an empty plan, or status 1 when the user
// declines; a failed read of the answer is a fatal stop.
void confirm_plan(const RenamePlan& plan);

}  // namespace glyphmender
