// The scan phase: every walked entry whose name the rules change is printed
// as an old/new pair and added to the plan. Nothing on disk changes here.

#include "scan/plan_renames.h"

#include <fcntl.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/quoted.h"
#include "frame/listing_pair.h"
#include "frame/standard_output.h"
#include "plan/plan_paths.h"
#include "rewrite/name_filter.h"
#include "rewrite/rewrite_name.h"
#include "scan/base_directory.h"
#include "scan/windows_final_names.h"

namespace glyphmender {

namespace {

bool is_directory(SystemCalls& sys, const std::string& path) {
  NameStatus status;
  return sys.target_status(AT_FDCWD, path.c_str(), status) == 0 &&
         status.kind == NameStatus::Kind::Directory;
}

// Where the walk's `path` will be once the renames of `renamed` (old path
// to new name) are made: each directory on it by its new name.
std::string final_path(const std::unordered_map<std::string_view, std::string_view>& renamed,
                       std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/") return std::string(path);
  const std::size_t slash = path.rfind('/');
  const auto it = renamed.find(path);
  if (slash == std::string_view::npos) return std::string(it != renamed.end() ? it->second : path);
  std::string out = final_path(renamed, path.substr(0, slash + 1));
  if (!out.ends_with('/')) out += '/';
  out.append(it != renamed.end() ? it->second : path.substr(slash + 1));
  return out;
}

class PlanBuilder : public WalkVisitor {
 public:
  PlanBuilder(const NameRules& rules, OutputChannel& out, SystemCalls& sys)
      : rules_(rules), filter_(name_filter(rules)), out_(out) {
    if (rules.charset == CharacterSet::Windows) {
      windows_.emplace(sys);
      // A Windows run renames the entries inside a directory before the
      // directory itself, so that every final name decided holds.
      plan_.set_contents_first(true);
    }
  }

  // Most entries keep their names: they cost the quick test, and with the
  // Windows set a look at the final names, each in a call of its own so
  // that this one saves next to nothing.
  void entry(WalkedEntry& entry) override {
    if (may_change(entry)) return rewritten(entry);
    if (windows_ && !windows_->keeps_its_name(entry)) return kept_for_windows(entry);
  }

  // The quick test passed already: the name goes to the rules in full.
  [[gnu::noinline]] void rewritten(WalkedEntry& entry) {
    rewritten_ = rewrite_name_in_full(entry.name(), rules_);
    finish(entry, rewritten_);
  }
  [[gnu::noinline]] void kept_for_windows(WalkedEntry& entry) { finish(entry, entry.name()); }
  void finish(WalkedEntry& entry, std::string_view desired) {
    const std::string_view name = entry.name();
    if (windows_) desired = windows_->final_name(entry, desired);
    // Most names come back as they are, the very same view.
    if (desired.data() != name.data() && desired != name) plan(entry, desired);
  }

  // The rules' quick test, made by the listing as it read the name.
  bool may_change(const WalkedEntry& entry) const {
    const DirectoryListing* listing = entry.siblings();
    if (listing && listing->tested_rules() == &rules_) return listing->may_rewrite(entry.index());
    return filter_(entry.name());
  }

  void skipped(WalkedEntry& entry) override {
    if (windows_) windows_->skipped(entry);
  }
  // Whether it looks at every listed name, not only those walked.
  bool weighs_every_name() const { return windows_.has_value(); }
  // Only a Windows run has anything to do with a name the rules keep.
  bool takes_kept_names() const override { return windows_.has_value(); }
  void directory_entered(DirectoryListing& listing) override {
    if (windows_) windows_->directory_entered(&listing);
  }
  void directory_left() override {
    if (windows_) windows_->directory_left();
  }
  // A listing that can no longer be printed ends the walk.
  bool done() const override { return out_.failed(); }

  void error(const WalkError& error) override {
    out_.print("i/o error: ");
    out_.print(render_walk_error(error));
    out_.print("\n");
  }

  // What Windows will still refuse, after the listing, by where each entry
  // will be once the run is done.
  void print_report() {
    if (!windows_ || windows_->refusals().empty()) return;
    // Only the pairs of directories some refused entry lies in matter: the
    // paths of those directories, each without its last "/".
    std::unordered_set<std::string> wanted;
    for (const WindowsFinalNames::Refusal& refusal : windows_->refusals()) {
      const std::string_view directory = refusal.directory;
      for (std::size_t slash = directory.find('/', 1); slash != std::string_view::npos;
           slash = directory.find('/', slash + 1)) {
        wanted.emplace(directory.substr(0, slash));
      }
    }
    std::vector<std::string> old_paths;
    old_paths.reserve(wanted.size());  // never moved: the map's keys view them
    std::unordered_map<std::string_view, std::string_view> renamed;
    std::string old_path;
    for (std::size_t i = 0; i < plan_.size(); ++i) {
      const PlannedRename pair = plan_[i];
      old_path.assign(pair.old_directory_path).append(pair.old_name);
      if (wanted.contains(old_path)) renamed[old_paths.emplace_back(old_path)] = pair.new_name;
    }
    for (const WindowsFinalNames::Refusal& refusal : windows_->refusals()) {
      std::string path = final_path(renamed, refusal.directory);
      if (!path.empty() && !path.ends_with('/')) path += '/';
      path += refusal.name;
      out_.print("Still refused by Windows: ");
      out_.print(render_quoted(path));
      out_.print(" (");
      out_.print(refusal.reason);
      out_.print(")\n");
    }
  }

  RenamePlan take_plan() { return std::move(plan_); }

 private:
  void plan(WalkedEntry& entry, std::string_view new_name) {
    const std::string_view path = entry.path();
    const std::string_view listed_path = path.substr(0, entry.name_start());
    new_path_.assign(renamed_directory(listed_path)).append(new_name);
    print_listing_pair(out_, path, new_path_, quoted_);
    plan_.add(listed_path, entry.directory(), path.substr(entry.name_start()), new_name);
  }

  const NameRules& rules_;
  const NameFilter filter_;
  OutputChannel& out_;
  RenamePlan plan_;
  std::string rewritten_;  // kept to spare an allocation per rewritten name
  std::string new_path_;   // the same, per planned rename
  std::string quoted_;     // the same, for the listing's quoted paths
  std::optional<WindowsFinalNames> windows_;
};

}  // namespace

RenamePlan plan_walk(const CompiledPattern& pattern, const NameRules& rules, OutputChannel& out,
                     const StopToken& stop, const WalkOptions& walk_options) {
  PlanBuilder builder(rules, out, *walk_options.system);
  WalkOptions options = walk_options;
  options.rules = &rules;
  // The Windows set's final names weigh each name against every other.
  options.list_every_name = builder.weighs_every_name();
  walk_entries(pattern, builder, stop, options);
  if (!stop.requested() && !out.failed()) builder.print_report();
  return builder.take_plan();
}

PhaseResult<RenamePlan> plan_renames(const NameRules& rules, std::string_view base_directory,
                                     const char* home, OutputChannel& out, const StopToken& stop,
                                     SystemCalls& sys) {
  auto base = resolve_base_directory(base_directory, home);
  if (auto* end = std::get_if<RunEnd>(&base)) return std::move(*end);
  out.print("Scanning for files to fix\u2026\n");
  const std::string& base_text = std::get<std::string>(base);
  if (holds_wildcards(base_text) && is_directory(sys, base_text)) {
    // "[2023] Japan" would list "2 Japan": say how to reach the one named so.
    out.print("Note: ");
    out.print(render_quoted(base_text));
    out.print(" is read as a pattern; for the directory of that name write ");
    out.print(render_quoted(escape_wildcards(base_text)));
    out.print(".\n");
  } else if (!holds_wildcards(base_text) && !is_directory(sys, base_text)) {
    // Nothing will be walked: a mistyped or missing folder, a file, or an
    // option mistyped, says so before "Nothing to do.".
    out.print("Note: ");
    out.print(render_quoted(base_text));
    out.print(base_text.starts_with('-')
                  ? " is not an option, and no directory of that name exists; see --help.\n"
                  : " is not a directory; nothing was scanned.\n");
  }
  const auto compiled = compile_pattern(build_search_pattern(base_text));
  if (const auto* error = std::get_if<PatternError>(&compiled)) {
    return RunEnd::fatal("Failed to read glob pattern", render_pattern_error(*error));
  }
  WalkOptions options;
  options.system = &sys;
  RenamePlan plan = plan_walk(std::get<CompiledPattern>(compiled), rules, out, stop, options);
  if (out.failed()) return printing_failed(out.failure(), stop);
  if (stop.requested()) return RunEnd::interrupted(stop.signal());
  return plan;
}

}  // namespace glyphmender
