#pragma once

#include "scan/rename_plan.h"

namespace glyphmender {

// Renames every planned entry in plan order. A failure is printed and the
// loop goes on; progress is printed after every pair, then "Done.".
void apply_renames(const RenamePlan& plan);

}  // namespace glyphmender
