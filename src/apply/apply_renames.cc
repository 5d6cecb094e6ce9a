// The only phase that changes the disk: one rename per planned pair, with a
// progress line that a terminal shows overwriting itself.

#include "apply/apply_renames.h"

#include <string>

#include "apply/rename_no_replace.h"
#include "frame/os_error.h"
#include "frame/output_channel.h"

namespace glyphmender {

void apply_renames(const RenamePlan& plan) {
  const std::string total = std::to_string(plan.size());
  std::size_t done = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const PlannedRename rename = plan[i];
    if (const int error = rename_no_replace(rename.old_path.data(), rename.new_path.data())) {
      print("Rename failed: ");
      print(render_os_error(os_error(error)));
      print("\n");
    } else {
      ++done;
    }
    print("\rCleaning ");
    print(std::to_string(done));
    print("/");
    print(total);
    print(" ");
  }
  print("\nDone.\n");
}

}  // namespace glyphmender
