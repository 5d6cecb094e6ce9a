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
// is unseen: once no other program holds the terminal in raw mode, it is
// asked again on `unseen_question` for a word, and only "yes" or "y" goes
// ahead.
struct AnswerSource {
  int input = 0;
  int unseen_question = -1;  // a descriptor, or -1 when the question is seen
};

// The answer source of a run: standard input, and for an unseen question
// the controlling terminal (/dev/tty, for writing only), or standard error
// when it cannot be opened.
AnswerSource standard_answer_source();

// Whether an answer byte declines. Only "n" and "N" do, Enter, end of input
// (no byte) and everything else agree.
bool answer_declines(std::optional<unsigned char> answer);

// Whether the first line typed is "yes" or "y", in any case: the only
// answers to an unseen question that go ahead.
bool answer_is_yes(std::string_view typed);

// Waits while another program (a pager, an editor) holds the terminal open
// on `fd` in non-canonical mode, looking at its mode ten times a second:
// 0 once it is canonical again (or is no terminal), EINTR once `stop` says
// the run is ending.
int wait_while_terminal_is_held(int fd, const StopToken& stop);

// Asks once, on `out`, whether to go ahead, and reads the answer. Returns
// nothing when the renames may start; otherwise how the run ends: "Nothing
// to do." (status 0) for an empty plan, status 1 when the user declines, a
// fatal stop when the answer cannot be read, or the signal that interrupted
// the wait (`stop`).
// The question's words around the number of renames, and the words of a
// dry run's last line.
struct PlanQuestion {
  std::string_view before = "Clean ";
  std::string_view after = " files?";
  std::string_view preview_before = "Would clean ";
  std::string_view preview_after = " files (dry run).";
};
inline constexpr PlanQuestion kUndoQuestion = {"Undo ", " renames?", "Would undo ",
                                               " renames (dry run)."};

PhaseResult<Continue> confirm_plan(const RenamePlan& plan, OutputChannel& out,
                                   const AnswerSource& source, const StopToken& stop,
                                   const PlanQuestion& question = {});

// How a dry run ends, with no question asked and nothing read: "Nothing to
// do." for an empty plan, else an empty line and "Would clean N files (dry
// run)."; status 0 both.
RunEnd end_dry_run(const RenamePlan& plan, OutputChannel& out, const PlanQuestion& question = {});

}  // namespace glyphmender
