// The directory walk behind the scan: a pattern of plain, wildcard and "**"
// components driven by an explicit stack, so depth costs heap, not C++ stack.
// Directories are opened relative to their parent's descriptor while the
// descriptor limit leaves room; deeper ones are opened by path. Each "**"
// enters a directory at most once, so the work is bounded by the entries on
// disk, however links are arranged.

#include "scan/walk_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "frame/open_by_components.h"
#include "frame/render_quoted.h"
#include "scan/directory_listing.h"
#include "scan/entered_directories.h"
#include "scan/walk_path.h"

namespace glyphmender {

namespace {

// Descriptors held open for relative opens, at most: enough for any real
// tree's depth, and a modest table for the kernel.
constexpr std::size_t kMaxHeldDirectories = 256;
// Descriptors the walk needs beyond those it holds: the directory being
// read, and one spare.
constexpr std::size_t kDescriptorsInUse = 2;

// How many directory descriptors the walk may hold, from the descriptor
// limit and the descriptors the process has open already.
std::size_t descriptor_budget() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kMaxHeldDirectories;
  }
  std::size_t open_now = 3;
  if (DIR* fds = opendir("/proc/self/fd")) {
    open_now = 0;
    while (const dirent* d = readdir(fds)) open_now += d->d_name[0] != '.';
    closedir(fds);
    open_now -= 1;  // the listing's own descriptor
  }
  const std::size_t needed = open_now + kDescriptorsInUse;
  if (limit.rlim_cur <= needed) return 0;
  return std::min<std::size_t>(limit.rlim_cur - needed, kMaxHeldDirectories);
}

// What is known of whether the path reached so far is a directory.
enum class Known {
  No,         // nothing yet: a status query must say
  ByListing,  // only a listing's entry type said so; no status query yet
  ByStat,     // a status query (or an open) said so
};

using ComponentKind = PatternComponent::Kind;

bool stat_is_directory(const WalkPath& path) {
  struct stat st;
  return ::stat(path.os_path(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where a listed directory's walk stands. A "**" frame before a plain name
// starts by trying that name here (zero levels); frames whose names are
// matched against a wildcard with a leading "." try ".." and "." next; then
// the entries, one by one. A "**" frame whose entry matched and started a
// walk of its own enters that entry when the walk comes back.
enum class Stage : std::uint8_t {
  ZeroLevels,
  DotDot,
  Dot,
  Entries,
  EnterLastEntry,
};

class Walker {
 public:
  Walker(const CompiledPattern& pattern, WalkVisitor& visitor, const StopToken& stop,
         const WalkOptions& options)
      : components_(pattern.components), visitor_(visitor), stop_(stop), options_(options) {}

  void run(bool absolute) {
    path_.assign(absolute ? "/" : "");
    reach(0, Known::No, {});
    while (!stack_.empty() && !stop_.requested()) step();
  }

 private:
  struct Frame {
    DirectoryListing listing;
    std::size_t path_length = 0;  // this directory's path is path_[0, length)
    std::size_t component = 0;    // what the listed names are matched against
    std::size_t next = 0;         // the next listed entry to take
    Stage stage = Stage::Entries;
    dev_t dev = 0;
    ino_t ino = 0;
    std::size_t recursive_walk = 0;  // which walk of a "**" this belongs to
  };

  // How to open the directory at path_: relative to an open parent, or by
  // path when parent_fd is -1.
  struct Opening {
    int parent_fd = -1;
    const char* name = nullptr;  // NUL-terminated, in the parent's listing
    bool unconfirmed = false;    // no status query has said "directory" yet
  };

  static Known known_by(const DirectoryListing& listing, std::size_t i) {
    return listing.type_from_listing(i) ? Known::ByListing : Known::ByStat;
  }

  Opening child(const Frame& frame, std::size_t i) const {
    return {frame.listing.fd(), frame.listing.name_c_str(i), frame.listing.type_from_listing(i)};
  }

  // Hands an entry to the visitor.
  void yield(WalkedEntry entry) { visitor_.entry(entry); }

  void report(int error) {
    visitor_.error({path_.empty() ? std::string(".") : std::string(path_.view()), os_error(error)});
  }

  // path_ has been reached; components from `index` on remain. Plain
  // components are looked up, never compared with names.
  void reach(std::size_t index, Known known, Opening how) {
    for (; index < components_.size(); ++index) {
      const PatternComponent& c = components_[index];
      if (c.kind != ComponentKind::Plain) break;
      if (c.text == "." || c.text == "..") {
        if (known == Known::No) {
          if (!stat_is_directory(path_)) return;
          known = Known::ByStat;
        }
        // "x/." and "x/.." are directories when x is one, but whether they
        // can be reached only a status query on them says: when the open
        // fails, that query decides, and a failed query is silent.
        path_.join(c.text);
        how = {-1, nullptr, true};
        known = Known::ByListing;
      } else {
        path_.join(c.text);
        struct stat st;
        if (::stat(path_.os_path(), &st) != 0) return;
        known = S_ISDIR(st.st_mode) ? Known::ByStat : Known::No;
        how = {};
        if (known == Known::No && index + 1 < components_.size()) return;
      }
    }
    if (index == components_.size()) {
      // A pattern that ends in a plain name: the entry's directory was looked
      // up, not listed, so ask for its identity.
      const std::size_t slash = path_.view().rfind('/');
      const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
      const std::string parent =
          name_start == 0 ? "." : std::string(path_.view().substr(0, name_start));
      struct stat st;
      if (::stat(parent.c_str(), &st) != 0) return;
      yield(WalkedEntry(path_, name_start, {st.st_dev, st.st_ino}));
      return;
    }
    if (known == Known::No && !stat_is_directory(path_)) return;
    enter(index, how);
  }

  // Lists the directory at path_ and pushes it, or reports why it cannot.
  void enter(std::size_t index, Opening how) {
    // A directory whose path cannot be opened by path cannot have its
    // entries renamed either, however it is reached: reported, not listed.
    if (path_.size() >= PATH_MAX) {
      report(ENAMETOOLONG);
      return;
    }
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    bool relative = how.parent_fd >= 0 && how.name != nullptr;
    int fd = relative ? openat(how.parent_fd, how.name, kFlags) : open(path_.os_path(), kFlags);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
      // Fewer descriptors than the limit promised: give back those held and
      // go on by path.
      release_descriptors();
      relative = false;
      fd = open(path_.os_path(), kFlags);
    }
    if (fd < 0 && errno == ELOOP && !relative) fd = open_below_nearest_held(kFlags);
    if (fd < 0) {
      const int error = errno;
      if (how.unconfirmed) {
        // Only the listing's type said "directory". In a directory that may
        // be read but not searched the status query fails too, and one that
        // vanished or became a file is no directory now: nothing to report.
        // A path too long to open is reported, though: the walk stops there.
        struct stat st;
        const int r =
            relative ? fstatat(how.parent_fd, how.name, &st, 0) : ::stat(path_.os_path(), &st);
        if (r == 0 ? !S_ISDIR(st.st_mode) : errno != ENAMETOOLONG) return;
      }
      report(error);
      return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      report(error);
      return;
    }
    std::size_t recursive_walk = 0;
    if (components_[index].kind == ComponentKind::Recursive) {
      // A cycle of links is reported; a directory this "**" has already
      // entered by another path is not entered again, silently: its entries
      // are listed under the path that reached it first.
      if (re_enters(index, st.st_dev, st.st_ino)) {
        ::close(fd);
        report(ELOOP);
        return;
      }
      // A "**" started afresh (from a base component that matched it) walks
      // on its own: the same entry may be reached, and listed, once per way
      // the base pattern reaches it.
      const bool continues = !stack_.empty() && stack_.back().component == index;
      const std::size_t walk = continues ? stack_.back().recursive_walk : ++recursive_walks_;
      recursive_walk = walk;
      if (!entered_.insert(walk, st.st_dev, st.st_ino)) {
        ::close(fd);
        return;
      }
    }
    Frame frame;
    if (!spare_listings_.empty()) {
      frame.listing = std::move(spare_listings_.back());  // keeps its buffers
      spare_listings_.pop_back();
    }
    if (const int error = frame.listing.read(fd, options_.use_listing_types, stop_)) {
      spare_listings_.push_back(std::move(frame.listing));
      // A read cut short because the run is stopping is no fault of the
      // directory's.
      if (error != EINTR || !stop_.requested()) report(error);
      return;
    }
    if (stack_.size() >= budget_) frame.listing.close();
    // Names below "." are joined as bare names: keep the path empty.
    if (path_.is_dot()) path_.truncate(0);
    frame.path_length = path_.size();
    frame.component = index;
    frame.recursive_walk = recursive_walk;
    frame.dev = st.st_dev;
    frame.ino = st.st_ino;
    frame.stage = first_stage(index);
    stack_.push_back(std::move(frame));
    visitor_.directory_entered();
  }

  // Opens the directory at path_ from the nearest directory on the stack
  // that still holds its descriptor, one component at a time: a path through
  // more links than one lookup follows opens that way, with no false ELOOP.
  int open_below_nearest_held(int flags) const {
    int at = AT_FDCWD;
    std::size_t held_length = 0;
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->listing.fd() >= 0) {
        at = it->listing.fd();
        held_length = it->path_length;
        break;
      }
    }
    std::string_view rest = path_.view().substr(held_length);
    if (at != AT_FDCWD) {
      while (rest.starts_with('/')) rest.remove_prefix(1);
    }
    return open_by_components(at, rest, flags);
  }

  void release_descriptors() {
    for (Frame& frame : stack_) frame.listing.close();
    budget_ = 0;
  }

  void pop() {
    stack_.back().listing.close();
    spare_listings_.push_back(std::move(stack_.back().listing));
    stack_.pop_back();
    visitor_.directory_left();
  }

  // Entry i of the frame would have been yielded but for its name, which is
  // not valid UTF-8: the visitor hears of it all the same.
  void skip(std::size_t top, std::size_t i) {
    const Frame& frame = stack_[top];
    WalkedEntry entry(path_, frame.listing.name(i), {frame.dev, frame.ino}, &frame.listing);
    visitor_.skipped(entry);
    path_.truncate(frame.path_length);
  }

  // True when the same "**" is already inside this directory: entering it
  // again would walk a cycle of links forever.
  bool re_enters(std::size_t index, dev_t dev, ino_t ino) const {
    for (auto it = stack_.rbegin(); it != stack_.rend() && it->component == index; ++it) {
      if (it->dev == dev && it->ino == ino) return true;
    }
    return false;
  }

  // Where a new frame for component `index` starts. "." and ".." are tried
  // when the names are matched against a wildcard that begins with a
  // literal ".".
  Stage first_stage(std::size_t index) const {
    std::size_t matched = index;
    if (components_[index].kind == ComponentKind::Recursive) {
      matched = index + 1;
      if (matched < components_.size() && components_[matched].kind == ComponentKind::Plain) {
        return Stage::ZeroLevels;
      }
    }
    const bool dots = matched < components_.size() &&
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
    reach(matched + 1, Known::ByListing, {-1, nullptr, true});
  }

  // Entry i of the frame matched a component; `index` comes next.
  void carry(std::size_t top, std::size_t i, std::size_t index) {
    const Frame& frame = stack_[top];
    if (index == components_.size()) {
      yield(WalkedEntry(path_, frame.listing.name(i), {frame.dev, frame.ino}, &frame.listing));
    } else if (frame.listing.is_directory(i)) {
      path_.join_padded(frame.listing.name(i));
      reach(index, known_by(frame.listing, i), child(frame, i));
    }
  }

  // One step of the top frame. Whatever a step calls may push a frame, and a
  // push may move every frame: a reference into stack_ is not used after a
  // call that can push (carry, reach, descend, enter, try_dot); the frame is
  // found again by its index.
  void step() {
    const std::size_t top = stack_.size() - 1;
    Frame& frame = stack_[top];
    path_.truncate(frame.path_length);
    const std::size_t index = frame.component;
    const bool recursive = components_[index].kind == ComponentKind::Recursive;
    if (recursive && index + 1 == components_.size()) {
      pop();  // a trailing "**" names no entry
      return;
    }
    // The component the listed names are matched against.
    const std::size_t matched = recursive ? index + 1 : index;
    switch (frame.stage) {
      case Stage::ZeroLevels:
        frame.stage = Stage::Entries;
        reach(matched, Known::ByStat, {});
        return;
      case Stage::DotDot:
        frame.stage = Stage::Dot;
        try_dot("..", matched);
        return;
      case Stage::Dot:
        frame.stage = Stage::Entries;
        try_dot(".", matched);
        return;
      case Stage::EnterLastEntry:
        frame.stage = Stage::Entries;
        descend(top, frame.next - 1);
        return;
      case Stage::Entries:
        if (recursive) {
          step_recursive(top);
        } else {
          step_wildcard(top);
        }
        return;
    }
  }

  void step_wildcard(std::size_t top) {
    Frame& frame = stack_[top];
    const PatternComponent& c = components_[frame.component];
    // Entries that do not match cost no trip through step().
    const bool last = frame.component + 1 == components_.size();
    while (frame.next < frame.listing.size()) {
      const std::size_t i = frame.next++;
      if (!frame.listing.is_valid_utf8(i)) {
        if (last && c.matches_every_name) skip(top, i);
      } else if (matches(c, frame.listing.name(i))) {
        carry(top, i, frame.component + 1);
        return;
      }
    }
    pop();
  }

  // "**" at this directory: for each entry, first zero levels (the next
  // component matched against the entry), then one level more (the entry
  // entered with "**" again). So "**/*" yields a pre-order walk.
  void step_recursive(std::size_t top) {
    Frame& frame = stack_[top];
    const std::size_t index = frame.component;
    const PatternComponent& next = components_[index + 1];
    const bool yields = next.kind == ComponentKind::Wildcard && index + 2 == components_.size();
    // Files are taken in this loop; a directory leaves it to be entered.
    while (frame.next < frame.listing.size()) {
      const std::size_t i = frame.next++;
      if (!frame.listing.is_valid_utf8(i)) {
        if (yields && next.matches_every_name) skip(top, i);
      } else if (next.kind == ComponentKind::Wildcard && matches(next, frame.listing.name(i))) {
        const std::size_t depth = stack_.size();
        carry(top, i, index + 2);
        if (stack_.size() != depth) {
          // The match's own walk comes first; this entry is entered after it.
          stack_[top].stage = Stage::EnterLastEntry;
          return;
        }
        path_.truncate(frame.path_length);
      }
      if (frame.listing.is_directory(i)) {
        descend(top, i);
        return;
      }
    }
    pop();
  }

  // Enters entry i of the frame with the frame's own "**".
  void descend(std::size_t top, std::size_t i) {
    const Frame& frame = stack_[top];
    if (!frame.listing.is_directory(i)) return;
    path_.join_padded(frame.listing.name(i));
    enter(frame.component, child(frame, i));
  }

  const std::vector<PatternComponent>& components_;
  WalkVisitor& visitor_;
  const StopToken& stop_;
  const WalkOptions options_;
  std::size_t budget_ = descriptor_budget();  // descriptors the stack may hold
  // Every directory each walk of a "**" has entered.
  std::size_t recursive_walks_ = 0;
  EnteredDirectories entered_;
  WalkPath path_;
  std::vector<Frame> stack_;
  std::vector<DirectoryListing> spare_listings_;  // buffers of finished frames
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
