// The only phase that changes the disk: one rename per planned pair, with a
// progress line that a terminal shows overwriting itself.

#include "apply/apply_renames.h"

#include <string>

#include "apply/listed_directory.h"
#include "apply/rename_no_replace.h"
#include "frame/os_error.h"

namespace glyphmender {

std::optional<RunEnd> apply_renames(const RenamePlan& plan, OutputChannel& out,
                                    const StopToken& stop, ClaimJournal& journal,
                                    SystemCalls& sys) {
  const std::string total = std::to_string(plan.size());
  ListedDirectory directory(sys);
  RouteTable routes;
  std::size_t done = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (stop.requested()) return RunEnd::interrupted(stop.signal());
    const PlannedRename rename = plan[i];
    int error = directory.open(rename.directory_path, rename.directory);
    if (error == 0) {
      error = rename_no_replace(sys, journal, directory.fd(), rename.old_name.data(),
                                rename.new_name.data(), rename.directory.device, routes);
    }
    if (error != 0) {
      out.print("Rename failed: ");
      out.print(render_os_error(os_error(error)));
      out.print("\n");
    } else {
      ++done;
    }
    out.print("\rCleaning ");
    out.print(std::to_string(done));
    out.print("/");
    out.print(total);
    out.print(" ");
  }
  // A signal during the last rename ends the run as one during any other.
  if (stop.requested()) return RunEnd::interrupted(stop.signal());
  out.print("\nDone.\n");
  return std::nullopt;
}

}  // namespace glyphmender
