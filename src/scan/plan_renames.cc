// The scan phase: every walked entry whose name the rules change is printed
// as an old/new pair and added to the plan. Nothing on disk changes here.

#include "scan/plan_renames.h"

#include <sys/stat.h>

#include <optional>

#include "frame/render_quoted.h"
#include "rewrite/rewrite_name.h"
#include "scan/base_directory.h"
#include "scan/windows_report.h"

namespace glyphmender {

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class PlanBuilder : public WalkVisitor {
 public:
  PlanBuilder(const NameRules& rules, OutputChannel& out) : rules_(rules), out_(out) {
    if (rules.charset == CharacterSet::Windows) report_.emplace(rules);
  }

  void entry(WalkedEntry& entry) override {
    const std::string_view name = entry.name();
    if (!may_rewrite(name, rules_)) {
      if (report_) report_->entry(entry, nullptr);
      return;
    }
    const std::string new_name = rewrite_name(name, rules_);
    if (new_name == name) {
      if (report_) report_->entry(entry, nullptr);
      return;
    }
    plan(entry, new_name);
    if (report_) report_->entry(entry, &new_name);
  }

  void skipped(WalkedEntry& entry) override {
    if (report_) report_->skipped(entry);
  }
  void directory_entered() override {
    if (report_) report_->directory_entered();
  }
  void directory_left() override {
    if (report_) report_->directory_left();
  }

  void error(const WalkError& error) override {
    out_.print("i/o error: ");
    out_.print(render_walk_error(error));
    out_.print("\n");
  }

  // What Windows will still refuse, after the listing.
  void print_report() {
    if (!report_) return;
    for (const std::string& line : report_->lines()) out_.print(line);
  }

  RenamePlan take_plan() { return std::move(plan_); }

 private:
  void plan(WalkedEntry& entry, const std::string& new_name) {
    const std::string_view path = entry.path();
    const std::size_t name_start = entry.name_start();
    const std::string new_path = renamed_path(path, new_name);
    out_.print(render_quoted(path));
    out_.print(" \u2192\n");
    out_.print(render_quoted(new_path));
    out_.print("\n\n");
    plan_.add(path, name_start, new_path, new_path.size() - new_name.size(), entry.directory());
  }

  const NameRules& rules_;
  OutputChannel& out_;
  RenamePlan plan_;
  std::optional<WindowsReport> report_;
};

}  // namespace

RenamePlan plan_walk(const CompiledPattern& pattern, const NameRules& rules, OutputChannel& out,
                     const StopToken& stop, const WalkOptions& walk_options) {
  PlanBuilder builder(rules, out);
  walk_entries(pattern, builder, stop, walk_options);
  if (!stop.requested()) builder.print_report();
  return builder.take_plan();
}

PhaseResult<RenamePlan> plan_renames(const NameRules& rules, std::string_view base_directory,
                                     const char* home, OutputChannel& out, const StopToken& stop) {
  auto base = resolve_base_directory(base_directory, home);
  if (auto* end = std::get_if<RunEnd>(&base)) return std::move(*end);
  out.print("Scanning for files to fix\u2026\n");
  const std::string& base_text = std::get<std::string>(base);
  if (holds_wildcards(base_text) && is_directory(base_text)) {
    // "[2023] Japan" would list "2 Japan": say how to reach the one named so.
    out.print("Note: ");
    out.print(render_quoted(base_text));
    out.print(" is read as a pattern; for the directory of that name write ");
    out.print(render_quoted(escape_wildcards(base_text)));
    out.print(".\n");
  }
  const auto compiled = compile_pattern(build_search_pattern(base_text));
  if (const auto* error = std::get_if<PatternError>(&compiled)) {
    return RunEnd::fatal("Failed to read glob pattern", render_pattern_error(*error));
  }
  RenamePlan plan = plan_walk(std::get<CompiledPattern>(compiled), rules, out, stop);
  if (stop.requested()) return RunEnd::interrupted(stop.signal());
  return plan;
}

}  // namespace glyphmender
