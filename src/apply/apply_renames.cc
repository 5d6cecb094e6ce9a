// The only phase that changes the disk: one rename per planned pair, with a
// progress line that a terminal shows overwriting itself.

#include "apply/apply_renames.h"

#include <cerrno>
#include <ctime>
#include <string>

#include "apply/listed_directory.h"
#include "apply/rename_without_replacing.h"
#include "frame/os_error.h"
#include "frame/standard_output.h"

namespace glyphmender {

namespace {

// How the run ends for a log that cannot be written, before any rename or
// after one: by the stop that made the write give up, or a fatal stop.
RunEnd log_failed(const RecordWriter& log, int error, bool after_rename, const StopToken& stop) {
  if (error == EINTR && stop.requested()) return RunEnd::interrupted(stop.signal());
  return RunEnd::fatal(after_rename ? "Failed to write the log; the last rename may be unrecorded"
                                    : "Failed to write the log",
                       render_path_error(log.path(), error));
}

}  // namespace

PhaseResult<Continue> apply_renames(const RenamePlan& plan, OutputChannel& out,
                                    const StopToken& stop, ClaimJournal& journal,
                                    const ApplyOptions& options, SystemCalls& sys) {
  const std::string total = std::to_string(plan.size());
  RecordWriter* const log = options.log;
  if (log) {
    if (const int error = log->start()) {
      return log_failed(*log, error, false, stop);
    }
  }
  ListedDirectory directory(sys);
  std::string old_path;  // a logged pair's paths, their room reused
  std::string new_path;
  RouteTable routes;
  std::size_t done = 0;
  for (const std::uint32_t i : plan.rename_order()) {
    if (stop.requested()) return RunEnd::interrupted(stop.signal());
    const PlannedRename rename = plan[i];
    int error = directory.open(rename.new_directory_path, rename.directory_id);
    if (error == 0) {
      error = rename_without_replacing(sys, journal, directory.fd(), rename.old_name.data(),
                                       rename.new_name.data(), rename.directory_id.device, routes);
    }
    if (log) {
      old_path.assign(rename.old_directory_path).append(rename.old_name);
      new_path.assign(rename.new_directory_path).append(rename.new_name);
      if (const int log_error = log->record(old_path, new_path, error)) {
        return log_failed(*log, log_error, true, stop);
      }
    }
    if (error != 0) {
      out.print("Rename failed: ");
      out.print(render_os_error(os_error(error)));
      out.print("\n");
    } else {
      ++done;
    }
    out.print(options.progress);
    out.print(std::to_string(done));
    out.print("/");
    out.print(total);
    out.print(" ");
    // Output that fails ends the renames, as a stop does.
    if (out.failed()) return printing_failed(out.failure(), stop);
  }
  // A signal during the last rename ends the run as one during any other.
  if (stop.requested()) return RunEnd::interrupted(stop.signal());
  out.print("\nDone.\n");
  if (out.failed()) return printing_failed(out.failure(), stop);
  return Continue{};
}

}  // namespace glyphmender
