// glyphmender: renames the entries below a directory so that a Windows file
// system accepts their names. One straight run, each phase once.

#include <csignal>

#include "apply/apply_renames.h"
#include "apply/confirm_plan.h"
#include "main/command_line.h"
#include "frame/end_run.h"
#include "scan/rename_plan.h"

int main(int argc, char** argv) {
  using namespace glyphmender;
  // Writing to a closed pipe must fail with EPIPE, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Options and the directory; may end the run with usage or a rejection.
  const RunSettings settings = parse_command_line(argc, argv);
  // Walk the tree and list every rename; nothing changes on disk yet.
  const RenamePlan plan = plan_renames(settings);
  // Ask once; ends the run on an empty plan or a "no".
  confirm_plan(plan);
  // Rename in plan order, reporting failures and progress.
  apply_renames(plan);
  end_run(ExitStatus::Success);
}
