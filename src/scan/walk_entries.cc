// The directory walk behind the scan: a pattern of plain, wildcard and "**"
// components stepped over a stack of listed directories (directory_stack.h),
// so depth costs heap, not C++ stack. Each "**" enters a directory at most
// once: the work is bounded by the entries on disk, however links are arranged.

#include "scan/walk_entries.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/quoted.h"
#include "scan/directory_stack.h"
#include "scan/walk_path.h"

namespace glyphmender {

namespace {

// What is known of whether the path reached so far is a directory.
enum class Known {
  No,           // nothing yet: a status query must say
  Unconfirmed,  // a listing's entry type said so, or it is "." or ".." of
                // one; no status query yet
  ByStat,       // a status query (or an open) said so
};

using ComponentKind = PatternComponent::Kind;

class Walker {
 public:
  Walker(const CompiledPattern& pattern, WalkVisitor& visitor, const StopToken& stop,
         const WalkOptions& options)
      : components_(pattern.components),
        component_count_(pattern.components.size()),
        visitor_(visitor),
        stop_(stop),
        sys_(*options.system),
        yields_kept_(visitor.takes_kept_names()),
        stack_(path_, stop, options) {
    for (std::size_t index = 0; index < component_count_; ++index) {
      first_stages_.push_back(first_stage(index));
    }
  }

  void run(bool absolute) {
    path_.assign(absolute ? "/" : "");
    reach(0, Known::No, {});
    while (!stack_.empty() && !stop_.requested() && !visitor_.done()) step(stack_.top());
  }

 private:
  static Known known_by(const DirectoryListing& listing, std::size_t i) {
    return listing.type_from_listing(i) ? Known::Unconfirmed : Known::ByStat;
  }

  Opening child(const WalkLevel& level, std::size_t i) const {
    const DirectoryListing& listing = level.listing;
    const bool listed_directory = listing.type_from_listing(i) && listing.is_directory(i);
    return {listing.fd(), listing.name_c_str(i), listing.type_from_listing(i),
            listed_directory ? listing.listed_inode(i) : 0};
  }

  void yield(WalkedEntry entry) { visitor_.entry(entry); }

  // What path_ leads to, links followed; false when the query fails.
  bool query(NameStatus& status) {
    return sys_.target_status(AT_FDCWD, path_.os_path(), status) == 0;
  }
  bool is_directory_now() {
    NameStatus status;
    return query(status) && status.kind == NameStatus::Kind::Directory;
  }

  void report(int error) {
    visitor_.error({path_.empty() ? std::string(".") : std::string(path_.view()), os_error(error)});
  }

  // path_ has been reached; components from `index` on remain. Plain
  // components are looked up, never compared with names.
  void reach(std::size_t index, Known known, Opening how) {
    for (; index < component_count_; ++index) {
      const PatternComponent& c = components_[index];
      if (c.kind != ComponentKind::Plain) break;
      if (c.text == "." || c.text == "..") {
        if (known == Known::No) {
          if (!is_directory_now()) return;
          known = Known::ByStat;
        }
        // "x/." and "x/.." are directories when x is one; when their open
        // fails, a status query says if they can be reached (silent if not).
        path_.join(c.text);
        how = {-1, nullptr, true};
        known = Known::Unconfirmed;
      } else {
        path_.join(c.text);
        NameStatus status;
        if (!query(status)) return;
        known = status.kind == NameStatus::Kind::Directory ? Known::ByStat : Known::No;
        how = {};
        if (known == Known::No && index + 1 < component_count_) return;
      }
    }
    if (index == component_count_) {
      // A pattern that ends in a plain name: the entry's directory was looked
      // up, not listed, so ask for its identity.
      const std::size_t slash = path_.view().rfind('/');
      const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
      const std::string parent =
          name_start == 0 ? "." : std::string(path_.view().substr(0, name_start));
      NameStatus status;
      if (sys_.target_status(AT_FDCWD, parent.c_str(), status) != 0) return;
      yield(WalkedEntry(path_, name_start, {status.device, status.inode}));
      return;
    }
    if (known == Known::No && !is_directory_now()) return;
    enter(index, how);
  }

  // Lists the directory at path_ and pushes it, or reports why it cannot.
  void enter(std::size_t index, const Opening& how) {
    std::size_t walk = 0;
    if (components_[index].kind == ComponentKind::Recursive) {
      // A "**" started afresh (from a base component that matched it) walks
      // on its own: the same entry may be reached, and listed, once per way
      // the base pattern reaches it.
      const bool continues = !stack_.empty() && stack_.top().component == index;
      walk = continues ? stack_.top().walk : stack_.new_walk();
    }
    int error = 0;
    switch (stack_.push(how, index, walk, error)) {
      case Admission::Entered: {
        WalkLevel& level = stack_.top();
        level.stage = first_stages_[index];
        visitor_.directory_entered(level.listing);
        // Most directories of a picture tree hold nothing the walk takes
        // (many hold nothing at all): such a one is left at once, with no
        // sort and no step of its own.
        if (level.stage == Stage::Entries && level.listing.walk_size() == 0) {
          pop();
          return;
        }
        level.listing.order_walk();
        return;
      }
      case Admission::Cycle:
        report(ELOOP);
        return;
      case Admission::Failed:
        // A read cut short because the run is stopping is no fault of the
        // directory's.
        if (error != EINTR || !stop_.requested()) report(error);
        return;
      case Admission::AlreadyWalked:
      case Admission::NoDirectory:
        return;
    }
  }

  void pop() {
    stack_.pop();
    visitor_.directory_left();
  }

  // Entry i of the level would have been yielded but for its name, which is
  // not valid UTF-8: the visitor hears of it all the same.
  void skip(const WalkLevel& level, std::size_t i) {
    WalkedEntry entry(path_, level.listing.padded_name(i), level.id, &level.listing, i);
    visitor_.skipped(entry);
    path_.truncate(level.path_length);
  }

  // Where a new level for component `index` starts. "." and ".." are tried
  // when the names are matched against a wildcard that begins with a
  // literal ".".
  Stage first_stage(std::size_t index) const {
    std::size_t matched = index;
    if (components_[index].kind == ComponentKind::Recursive) {
      matched = index + 1;
      if (matched < component_count_ && components_[matched].kind == ComponentKind::Plain) {
        return Stage::ZeroLevels;
      }
    }
    const bool dots = matched < component_count_ &&
                      components_[matched].kind == ComponentKind::Wildcard &&
                      components_[matched].leading_dot;
    return dots ? Stage::DotDot : Stage::Entries;
  }

  static bool matches(const PatternComponent& c, std::string_view name) {
    return c.matches_every_name || match_tokens(c.tokens, name);
  }

  // Tries ".." or "." against component `matched`, carrying a match on to
  // component `matched + 1`.
  void try_dot(std::string_view dot, std::size_t matched) {
    if (!match_tokens(components_[matched].tokens, dot)) return;
    path_.join(dot);
    reach(matched + 1, Known::Unconfirmed, {-1, nullptr, true});
  }

  // Entry i of the level matched a component; `index` comes next.
  void carry(const WalkLevel& level, std::size_t i, std::size_t index) {
    if (index == component_count_) {
      const DirectoryListing& listing = level.listing;
      if (yields_kept_ || listing.tested_rules() == nullptr || listing.may_rewrite(i)) {
        yield(WalkedEntry(path_, listing.padded_name(i), level.id, &listing, i));
      }
    } else if (level.listing.is_directory(i)) {
      path_.join(level.listing.padded_name(i));
      reach(index, known_by(level.listing, i), child(level, i));
    }
  }

  // One step of the top level. Levels stay put while others are pushed
  // above them, so `level` holds through every call.
  void step(WalkLevel& level) {
    path_.truncate(level.path_length);
    const std::size_t index = level.component;
    const bool recursive = components_[index].kind == ComponentKind::Recursive;
    if (recursive && index + 1 == component_count_) {
      pop();  // a trailing "**" names no entry
      return;
    }
    // The component the listed names are matched against.
    const std::size_t matched = recursive ? index + 1 : index;
    switch (level.stage) {
      case Stage::ZeroLevels:
        level.stage = Stage::Entries;
        reach(matched, Known::ByStat, {});
        return;
      case Stage::DotDot:
        level.stage = Stage::Dot;
        try_dot("..", matched);
        return;
      case Stage::Dot:
        level.stage = Stage::Entries;
        try_dot(".", matched);
        return;
      case Stage::EnterLastEntry:
        level.stage = Stage::Entries;
        descend(level, level.listing.walked(level.next - 1));
        return;
      case Stage::Entries:
        if (recursive) {
          step_recursive(level);
        } else {
          step_wildcard(level);
        }
        return;
    }
  }

  void step_wildcard(WalkLevel& level) {
    const PatternComponent& c = components_[level.component];
    // Entries that do not match cost no trip through step().
    const bool last = level.component + 1 == component_count_;
    while (level.next < level.listing.walk_size()) {
      const std::size_t i = level.listing.walked(level.next++);
      if (!level.listing.is_valid_utf8(i)) {
        if (last && c.matches_every_name) skip(level, i);
      } else if (matches(c, level.listing.name(i))) {
        carry(level, i, level.component + 1);
        return;
      }
    }
    pop();
  }

  // "**" at this directory: for each entry, first zero levels (the next
  // component matched against the entry), then one level more (the entry
  // entered with "**" again). So "**/*" yields a pre-order walk.
  void step_recursive(WalkLevel& level) {
    const std::size_t index = level.component;
    const PatternComponent& next = components_[index + 1];
    const bool yields = next.kind == ComponentKind::Wildcard && index + 2 == component_count_;
    // Files are taken in this loop; a directory leaves it to be entered.
    while (level.next < level.listing.walk_size()) {
      const std::size_t i = level.listing.walked(level.next++);
      if (!level.listing.is_valid_utf8(i)) {
        if (yields && next.matches_every_name) skip(level, i);
      } else if (next.kind == ComponentKind::Wildcard && matches(next, level.listing.name(i))) {
        const std::size_t depth = stack_.size();
        carry(level, i, index + 2);
        if (stack_.size() != depth) {
          // The match's own walk comes first; this entry is entered after it.
          level.stage = Stage::EnterLastEntry;
          return;
        }
        path_.truncate(level.path_length);
      }
      if (level.listing.is_directory(i)) {
        const std::size_t depth = stack_.size();
        descend(level, i);
        // Its walk comes next, unless it was left at once or not entered:
        // then this loop goes on, as the walk's own loop would come back.
        if (stack_.size() != depth || stop_.requested() || visitor_.done()) return;
        path_.truncate(level.path_length);
      }
    }
    pop();
  }

  // Enters entry i of the level with the level's own "**".
  void descend(const WalkLevel& level, std::size_t i) {
    if (!level.listing.is_directory(i)) return;
    path_.join(level.listing.padded_name(i));
    enter(level.component, child(level, i));
  }

  const std::vector<PatternComponent>& components_;
  const std::size_t component_count_;  // asked at every entry
  std::vector<Stage> first_stages_;    // first_stage() of each component
  WalkVisitor& visitor_;
  const StopToken& stop_;
  WalkPath path_;
  SystemCalls& sys_;
  const bool yields_kept_;  // the visitor takes entries whose names are kept
  DirectoryStack stack_;
};

}  // namespace

std::string render_walk_error(const WalkError& error) {
  return "WalkError { path: " + render_quoted(error.path) +
         ", error: " + render_os_error(error.error) + " }";
}

void walk_entries(const CompiledPattern& pattern, WalkVisitor& visitor, const StopToken& stop,
                  const WalkOptions& options) {
  Walker(pattern, visitor, stop, options).run(pattern.absolute);
}

}  // namespace glyphmender
