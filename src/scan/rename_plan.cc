// The scan phase: every walked entry whose name the rules change is printed
// as an old/new pair and added to the plan. Nothing on disk changes here.

#include "scan/rename_plan.h"

#include <algorithm>
#include <variant>

#include "frame/end_run.h"
#include "frame/output_channel.h"
#include "frame/render_quoted.h"
#include "rewrite/rewrite_name.h"
#include "scan/base_directory.h"
#include "scan/glob_pattern.h"
#include "scan/walk_entries.h"

namespace glyphmender {

namespace {

// Prints and plans in the same callback, so the listing and the plan keep the same order. The
// settings are held by reference and must outlive the builder.
class PlanBuilder : public WalkVisitor {
 public:
  explicit PlanBuilder(const RunSettings& settings) : settings_(settings) {}

  void entry(std::string_view path, std::size_t name_start) override {
    const std::string_view name = path.substr(name_start);
    // A filter ahead of building a new string; the comparison after the rewrite still decides
    // whether the name changes.
    if (!may_rewrite(name, settings_)) return;
    const std::string new_name = rewrite_name(name, settings_);
    if (new_name == name) return;
    const std::string new_path = renamed_path(path, new_name);
    print(render_quoted(path));
    print(" \u2192\n");
    print(render_quoted(new_path));
    print("\n\n");
    // The plan gets the raw paths; the quoted forms are for the listing only.
    plan_.add(path, new_path);
  }

  void error(const WalkError& error) override {
    print("i/o error: ");
    print(render_walk_error(error));
    print("\n");
  }

  // Moves the plan out, so it is to be called once, after the walk.
  RenamePlan take_plan() { return std::move(plan_); }

 private:
  const RunSettings& settings_;
  RenamePlan plan_;
};

}  // namespace

// Packs both paths with their NULs into one run of bytes: lengths 3 and 4 need 9, with the new
// path at offset 4 and the last NUL at 8. Blocks are never resized, so the stored pointers stay
// valid as more are added.
void RenamePlan::add(std::string_view old_path, std::string_view new_path) {
  const std::size_t needed = old_path.size() + new_path.size() + 2;
  // Also true on the first add, as used and capacity start equal. A pair larger than kBlockSize
  // gets a block of exactly its size, which the next pair finds full.
  if (block_used_ + needed > block_capacity_) {
    block_capacity_ = std::max(kBlockSize, needed);
    blocks_.push_back(std::make_unique<char[]>(block_capacity_));
    block_used_ = 0;
  }
  char* text = blocks_.back().get() + block_used_;
  old_path.copy(text, old_path.size());
  text[old_path.size()] = '\0';
  new_path.copy(text + old_path.size() + 1, new_path.size());
  text[needed - 1] = '\0';
  block_used_ += needed;
  pairs_.push_back({text, static_cast<std::uint32_t>(old_path.size()),
                    static_cast<std::uint32_t>(new_path.size())});
}

// The result is mostly a view into `path`, so it must not outlive that text.
std::string_view parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view parent = path.substr(0, slash);
  for (;;) {
    if (parent == ".") return {};
    // Repeats for runs of such components: "pics/./." becomes "pics/.", then "pics".
    if (parent.size() >= 2 && parent.ends_with("/.")) {
      parent.remove_suffix(2);
      continue;
    }
    break;
  }
  // "/./a" is cut down to an empty parent too; without this the renamed path would turn relative.
  if (parent.empty() && path[0] == '/') return "/";
  return parent;
}

std::string renamed_path(std::string_view path, std::string_view new_name) {
  std::string out(parent_of(path));
  // The root already ends in a slash, and an empty parent must not gain one, or "a:b" would move
  // to the root.
  if (!out.empty() && out.back() != '/') out += '/';
  out += new_name;
  return out;
}

RenamePlan plan_renames(const RunSettings& settings) {
  const std::string base = resolve_base_directory(settings);
  print("Scanning for files to fix\u2026\n");
  const auto compiled = compile_pattern(build_search_pattern(base));
  if (const auto* error = std::get_if<PatternError>(&compiled)) {
    // Must not return: the std::get below throws if the variant still holds the error.
    fatal_stop("Failed to read glob pattern", render_pattern_error(*error));
  }
  PlanBuilder builder(settings);
  walk_entries(std::get<CompiledPattern>(compiled), builder);
  return builder.take_plan();
}

}  // namespace glyphmender
