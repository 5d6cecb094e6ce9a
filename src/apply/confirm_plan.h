#pragma once

#include <optional>
#include <string_view>

#include "frame/interrupt.h"
#include "frame/output_channel.h"
#include "frame/run_end.h"
#include "plan/rename_plan.h"

namespace glyphmender {

// Where the answer comes from, and whether the person typing it can see the
// question. When standard input is a terminal and standard output is not
// (the listing goes to a pager or a file), the question on standard output
// is unseen: it is also written to `unseen_question` and only an answer
// starting with "y" or "Y" goes ahead.
struct AnswerSource {
  int input = 0;
  int unseen_question = -1;  // a descriptor, or -1 when the question is seen
};

// The answer source of a run: standard input, and for an unseen question
// the controlling terminal (/dev/tty, for writing only), or standard error
// when it cannot be opened.
AnswerSource standard_answer_source();

// Whether an answer byte declines. Only "n" and "N" do, Enter, end of input
// (no byte) and everything else agree; with `must_be_yes`, everything but
// "y" and "Y" declines.
bool answer_declines(std::optional<unsigned char> answer, bool must_be_yes = false);

// Asks once, on `out`, whether to go ahead, and reads the answer. Returns
// nothing when the renames may start; otherwise how the run ends: "Nothing
// to do." (status 0) for an empty plan, status 1 when the user declines, a
// fatal stop when the answer cannot be read, or the signal that interrupted
// the wait (`stop`).
// The question's words around the number of renames.
struct PlanQuestion {
  std::string_view before = "Clean ";
  std::string_view after = " files?";
};
inline constexpr PlanQuestion kUndoQuestion = {"Undo ", " renames?"};

std::optional<RunEnd> confirm_plan(const RenamePlan& plan, OutputChannel& out,
                                   const AnswerSource& source, const StopToken& stop,
                                   const PlanQuestion& question = {});

}  // namespace glyphmender
