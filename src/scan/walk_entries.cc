// The directory walk behind the scan: a pattern of plain, wildcard and "**"
// components driven by an explicit stack, so depth costs heap, not C++ stack.
// Directories are opened relative to their parent's descriptor while only a
// bounded number of descriptors is open; deeper ones are opened by path.

#include "scan/walk_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "frame/render_quoted.h"
#include "scan/directory_listing.h"

namespace glyphmender {

namespace {

// Enough for fast opens near the base, and far below any descriptor limit.
constexpr std::size_t kMaxOpenDirectories = 32;

using ComponentKind = PatternComponent::Kind;

// Joins a name to the path reached so far. A path of "." is replaced rather
// than extended, so "./pics" walks as "pics" and "." yields bare names.
// Returns where the name starts in the path.
std::size_t join(std::string& path, std::string_view name) {
  if (path.empty() || (path.size() == 1 && path[0] == '.')) {
    path.assign(name);
    return 0;
  }
  if (path.back() != '/') path += '/';
  const std::size_t start = path.size();
  path.append(name);
  return start;
}

const char* os_path(const std::string& path) { return path.empty() ? "." : path.c_str(); }

bool stat_is_directory(const std::string& path) {
  struct stat st;
  return ::stat(os_path(path), &st) == 0 && S_ISDIR(st.st_mode);
}

class Walker {
 public:
  Walker(const CompiledPattern& pattern, WalkVisitor& visitor, const WalkOptions& options)
      : components_(pattern.components), visitor_(visitor), options_(options) {}

  void run(bool absolute) {
    path_ = absolute ? "/" : "";
    reach(0, false, {});
    while (!stack_.empty() && !visitor_.stop_requested()) step();
  }

 private:
  struct Frame {
    DirectoryListing listing;
    std::size_t path_length = 0;    // this directory's path is path_[0, length)
    std::size_t component = 0;      // what the listed names are matched against
    std::size_t next = 0;           // the next listed entry to take
    int dots = 0;                   // ".." (2) and "." (1) still to try
    bool descend_pending = false;   // "**": enter entry next - 1 next
    bool zero_levels_done = false;  // "**" before a plain name: tried here
    dev_t dev = 0;
    ino_t ino = 0;
  };

  // How to open the directory at path_: relative to an open parent, or by
  // path when parent_fd is -1.
  struct Opening {
    int parent_fd = -1;
    const char* name = nullptr;      // NUL-terminated, in the parent's listing
    bool type_from_listing = false;  // only the listing's entry type said
                                     // "directory"; no status query yet
  };

  Opening child(const Frame& frame, std::size_t i) const {
    return {frame.listing.fd(), frame.listing.name_c_str(i), frame.listing.type_from_listing(i)};
  }

  // Hands path_ to the visitor; its last component is the entry's name.
  void yield(std::size_t name_start, const DirectoryId& directory) {
    visitor_.entry(path_, name_start, directory);
  }

  void report(int error) {
    visitor_.error({path_.empty() ? std::string(".") : path_, os_error(error)});
  }

  // path_ has been reached; components from `index` on remain. Plain
  // components are looked up, never compared with names.
  void reach(std::size_t index, bool known_directory, Opening how) {
    for (; index < components_.size(); ++index) {
      const PatternComponent& c = components_[index];
      if (c.kind != ComponentKind::Plain) break;
      if (c.text == "." || c.text == "..") {
        if (!known_directory && !stat_is_directory(path_)) return;
        join(path_, c.text);
        known_directory = true;
      } else {
        join(path_, c.text);
        struct stat st;
        if (::stat(path_.c_str(), &st) != 0) return;
        known_directory = S_ISDIR(st.st_mode);
      }
      how = {};
    }
    if (index == components_.size()) {
      // A pattern that ends in a plain name: the entry's directory was looked
      // up, not listed, so ask for its identity.
      const std::size_t slash = path_.rfind('/');
      const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
      const std::string parent = name_start == 0 ? "." : path_.substr(0, name_start);
      struct stat st;
      if (::stat(parent.c_str(), &st) != 0) return;
      yield(name_start, {st.st_dev, st.st_ino});
      return;
    }
    if (!known_directory && !stat_is_directory(path_)) return;
    enter(index, how);
  }

  // Lists the directory at path_ and pushes it, or reports why it cannot.
  void enter(std::size_t index, Opening how) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const bool relative = how.parent_fd >= 0 && how.name != nullptr;
    const int fd =
        relative ? openat(how.parent_fd, how.name, kFlags) : open(os_path(path_), kFlags);
    if (fd < 0) {
      const int error = errno;
      if (how.type_from_listing) {
        // Only the listing's type said "directory". In a directory that may
        // be read but not searched the status query fails too, and one that
        // vanished or became a file is no directory now: nothing to report.
        // A path too long to open is reported, though: the walk stops there.
        struct stat st;
        const int r =
            relative ? fstatat(how.parent_fd, how.name, &st, 0) : ::stat(os_path(path_), &st);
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
    if (components_[index].kind == ComponentKind::Recursive &&
        re_enters(index, st.st_dev, st.st_ino)) {
      ::close(fd);
      report(ELOOP);
      return;
    }
    Frame frame;
    if (!spare_listings_.empty()) {
      frame.listing = std::move(spare_listings_.back());  // keeps its buffers
      spare_listings_.pop_back();
    }
    if (const int error = frame.listing.read(fd, options_.use_listing_types)) {
      spare_listings_.push_back(std::move(frame.listing));
      report(error);
      return;
    }
    if (stack_.size() + 1 >= kMaxOpenDirectories) frame.listing.close();
    // Names below "." are joined as bare names: keep the path empty.
    if (path_ == ".") path_.clear();
    frame.path_length = path_.size();
    frame.component = index;
    frame.dev = st.st_dev;
    frame.ino = st.st_ino;
    frame.dots = dot_candidates(index) ? 2 : 0;
    stack_.push_back(std::move(frame));
  }

  void pop() {
    stack_.back().listing.close();
    spare_listings_.push_back(std::move(stack_.back().listing));
    stack_.pop_back();
  }

  // True when the same "**" is already inside this directory: entering it
  // again would walk a cycle of links forever.
  bool re_enters(std::size_t index, dev_t dev, ino_t ino) const {
    for (auto it = stack_.rbegin(); it != stack_.rend() && it->component == index; ++it) {
      if (it->dev == dev && it->ino == ino) return true;
    }
    return false;
  }

  // Whether "." and ".." are tried: the names are matched against a
  // wildcard that begins with a literal ".".
  bool dot_candidates(std::size_t index) const {
    std::size_t matched = index;
    if (components_[index].kind == ComponentKind::Recursive) matched = index + 1;
    return matched < components_.size() && components_[matched].kind == ComponentKind::Wildcard &&
           components_[matched].leading_dot;
  }

  static bool matches(const PatternComponent& c, std::string_view name) {
    return c.matches_every_name || match_tokens(c.tokens, name);
  }

  // Tries the next of ".." and "." against component `matched`, carrying a
  // match on to component `matched + 1`.
  void try_dot(Frame& frame, std::size_t matched) {
    const std::string_view dot = frame.dots == 2 ? ".." : ".";
    --frame.dots;
    if (!match_tokens(components_[matched].tokens, dot)) return;
    join(path_, dot);
    reach(matched + 1, true, {});
  }

  // Entry i of the frame matched a component; `index` comes next.
  void carry(std::size_t top, std::size_t i, std::size_t index) {
    const Frame& frame = stack_[top];
    const std::size_t name_start = join(path_, frame.listing.name(i));
    if (index == components_.size()) {
      yield(name_start, {frame.dev, frame.ino});
    } else if (frame.listing.is_directory(i)) {
      reach(index, true, child(frame, i));
    }
  }

  void step() {
    const std::size_t top = stack_.size() - 1;
    Frame& frame = stack_[top];
    path_.resize(frame.path_length);
    if (components_[frame.component].kind == ComponentKind::Wildcard) {
      step_wildcard(top);
    } else {
      step_recursive(top);
    }
  }

  void step_wildcard(std::size_t top) {
    Frame& frame = stack_[top];
    const PatternComponent& c = components_[frame.component];
    if (frame.dots > 0) {
      try_dot(frame, frame.component);
      return;
    }
    // Entries that do not match cost no trip through step().
    while (frame.next < frame.listing.size()) {
      const std::size_t i = frame.next++;
      if (frame.listing.is_valid_utf8(i) && matches(c, frame.listing.name(i))) {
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
    if (index + 1 == components_.size()) {
      pop();  // a trailing "**" names no entry
      return;
    }
    const PatternComponent& next = components_[index + 1];
    if (next.kind == ComponentKind::Plain && !frame.zero_levels_done) {
      frame.zero_levels_done = true;
      reach(index + 1, true, {});
      return;
    }
    if (frame.dots > 0) {
      try_dot(frame, index + 1);
      return;
    }
    if (frame.descend_pending) {
      frame.descend_pending = false;
      descend(top, frame.next - 1);
      return;
    }
    // Files are taken in this loop; a directory leaves it to be entered.
    while (frame.next < frame.listing.size()) {
      const std::size_t i = frame.next++;
      if (next.kind == ComponentKind::Wildcard && frame.listing.is_valid_utf8(i) &&
          matches(next, frame.listing.name(i))) {
        const std::size_t depth = stack_.size();
        carry(top, i, index + 2);
        if (stack_.size() != depth) {
          // The match's own walk comes first; this entry is entered after it.
          stack_[top].descend_pending = true;
          return;
        }
        path_.resize(frame.path_length);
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
    join(path_, frame.listing.name(i));
    enter(frame.component, child(frame, i));
  }

  const std::vector<PatternComponent>& components_;
  WalkVisitor& visitor_;
  const WalkOptions options_;
  std::string path_;
  std::vector<Frame> stack_;
  std::vector<DirectoryListing> spare_listings_;  // buffers of finished frames
};

}  // namespace

std::string render_walk_error(const WalkError& error) {
  return "WalkError { path: " + render_quoted(error.path) +
         ", error: " + render_os_error(error.error) + " }";
}

void walk_entries(const CompiledPattern& pattern, WalkVisitor& visitor,
                  const WalkOptions& options) {
  Walker(pattern, visitor, options).run(pattern.absolute);
}

}  // namespace glyphmender
