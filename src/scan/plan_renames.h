#pragma once

#include <string>
#include <string_view>

#include "frame/output_channel.h"
#include "frame/run_end.h"
#include "plan/plan_paths.h"
#include "plan/rename_plan.h"
#include "rewrite/name_rules.h"
#include "scan/glob_pattern.h"
#include "scan/walk_entries.h"

namespace glyphmender {

// Walks the pattern, prints each planned rename and each directory that
// cannot be listed to `out`, and returns the plan. A stop ends the walk
// early; the plan so far is returned.
RenamePlan plan_walk(const CompiledPattern& pattern, const NameRules& rules, OutputChannel& out,
                     const StopToken& stop = no_stop(), const WalkOptions& walk_options = {});

// The scan phase: resolves the base directory (`base_directory` as given,
// or from `home`, HOME's value or null), prints the banner (and a note when
// the base holds wildcards but names a directory, or holds none and is no
// directory, so that nothing is walked), walks the tree and prints each
// planned rename. A HOME that cannot be used, a malformed
// base pattern and a stop end the run instead. Every call on the tree goes
// through `sys`.
PhaseResult<RenamePlan> plan_renames(const NameRules& rules, std::string_view base_directory,
                                     const char* home, OutputChannel& out, const StopToken& stop,
                                     SystemCalls& sys = real_system_calls());

}  // namespace glyphmender
