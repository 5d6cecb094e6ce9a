// glyphmender: renames the entries below a directory so that a Windows file
// system accepts their names. One straight run, each phase once; each phase
// hands back its value or how the run ends, and only main ends the process.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "apply/apply_renames.h"
#include "apply/confirm_plan.h"
#include "apply/undo_plan.h"
#include "base/quoted.h"
#include "frame/interrupt.h"
#include "frame/os_error.h"
#include "frame/output_channel.h"
#include "frame/process_end.h"
#include "frame/standard_output.h"
#include "main/command_line.h"
#include "record/record_writer.h"
#include "scan/plan_renames.h"
#include "system/system_calls.h"

namespace glyphmender {
namespace {

// How the run ends when the record cannot be opened.
RunEnd log_not_opened(const std::string& file, int error, const StopToken& stop) {
  if (error == EINTR && stop.requested()) return RunEnd::interrupted(stop.signal());
  if (error == EWOULDBLOCK) {
    return RunEnd::fatal("Failed to open the log",
                         render_quoted(file) + ": another glyphmender run is writing to it");
  }
  return RunEnd::fatal("Failed to open the log", render_path_error(file, error));
}

// How the run ends once standard output has failed: a dry run whose reader
// stopped reading (`glyphmender -n DIR | head`) has changed nothing and ends
// quietly; any other run as a failed print ends it.
RunEnd print_failure(const OutputChannel& out, bool dry_run, const StopToken& stop) {
  if (dry_run && out.failure() == EPIPE && !stop.requested()) {
    return RunEnd::with_status(ExitStatus::Success);
  }
  return printing_failed(out.failure(), stop);
}

RunEnd run(int argc, char** argv, const StopToken& stop) {
  OutputChannel& out = standard_output();
  // Options and the directory; usage or a rejection ends the run here.
  auto line = parse_command_line(std::vector<std::string_view>(argv, argv + argc), out);
  if (out.failed()) return printing_failed(out.failure(), stop);
  if (auto* end = std::get_if<RunEnd>(&line)) return *end;
  const RunSettings& settings = std::get<RunSettings>(line);
  // The record of the renames is opened, and held for this run alone,
  // before anything is looked at; a dry run keeps none.
  RecordWriter log(stop);
  if (!settings.log_file.empty() && !settings.dry_run) {
    if (const int error = log.open(settings.log_file)) {
      return log_not_opened(settings.log_file, error, stop);
    }
  }
  // The placeholder claims are noted outside the tree, for a run killed
  // inside one; an undo asks what such a run left, a dry run only asks.
  FileClaimJournal journal(
      real_system_calls(),
      claim_journal_directory(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")),
      settings.dry_run ? FileClaimJournal::Access::ReadOnly : FileClaimJournal::Access::ReadWrite);
  const bool undo = !settings.undo_file.empty();
  const PlanQuestion question = undo ? kUndoQuestion : PlanQuestion{};
  // Walk the tree (or read the record to undo) and list every rename;
  // nothing changes on disk yet.
  auto plan =
      undo ? plan_undo(settings.undo_file, out, stop, journal, real_system_calls())
           : plan_renames(settings.rules, settings.base_directory, std::getenv("HOME"), out, stop);
  if (out.failed()) return print_failure(out, settings.dry_run, stop);
  if (auto* end = std::get_if<RunEnd>(&plan)) return *end;
  // A dry run ends here, with the plan told and no question asked.
  if (settings.dry_run) {
    const RunEnd end = end_dry_run(std::get<RenamePlan>(plan), out, question);
    return out.failed() ? print_failure(out, true, stop) : end;
  }
  // Ask once; an empty plan or a "no" ends the run here.
  const auto confirmed =
      confirm_plan(std::get<RenamePlan>(plan), out, standard_answer_source(), stop, question);
  if (const RunEnd* end = end_of(confirmed)) {
    return out.failed() ? printing_failed(out.failure(), stop) : *end;
  }
  // Rename in plan order, reporting failures and progress; output that
  // fails ends the renames, and the record is finished all the same.
  const ApplyOptions options{log.is_open() ? &log : nullptr, undo ? "\rUndoing " : "\rCleaning "};
  const auto applied = apply_renames(std::get<RenamePlan>(plan), out, stop, journal, options);
  const RunEnd* const ended = end_of(applied);
  RunEnd end = ended ? *ended : RunEnd::with_status(ExitStatus::Success);
  // A signal that came while "Done." was printed still ends the run by it.
  if (!ended && stop.requested()) end = RunEnd::interrupted(stop.signal());
  // The record reaches the disk, or the run says that it may not have: a
  // run ended by a signal too, which still ends by it.
  if (const int error = log.finish(); error != 0 && !end.reported()) {
    RunEnd failed =
        RunEnd::fatal("Failed to write the log", render_path_error(settings.log_file, error));
    failed.signal = end.signal;
    return failed;
  }
  return end;
}

}  // namespace
}  // namespace glyphmender

int main(int argc, char** argv) {
  using namespace glyphmender;
  const StopToken& stop = start_signal_handling();
  try {
    finish_run(run(argc, argv, stop));
  } catch (const std::bad_alloc&) {
    // What the failed phase held is freed by now, so the stop has room.
    fatal_stop("out of memory");
  }
}
