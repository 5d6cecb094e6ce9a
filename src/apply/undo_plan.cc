// Planning an undo from a record of renames: each rename it says was made,
// the latest first, back to its old name, checked against the tree as it is
// now (and as the renames planned before it leave it) and listed like the
// pairs of any run.

#include "apply/undo_plan.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "frame/listing_pair.h"
#include "frame/os_error.h"
#include "frame/render_quoted.h"
#include "plan/plan_paths.h"
#include "record/record_reader.h"
#include "record/record_words.h"
#include "system/system_calls.h"

namespace glyphmender {

namespace {

std::string_view last_component(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// The renames back decided so far, in order: each moves what stands at its
// `from` to its `to`, unless it was refused and stays undone.
class DecidedMoves {
 public:
  void add(const std::string& from, const std::string& to, bool refused) {
    by_to_[hash(to)].push_back(moves_.size());
    moves_.push_back({from, to, refused});
  }

  // Where the entry that stands at `path` once the moves decided so far are
  // made stands now: a path at or below a move's `to` was at or below its
  // `from` before it, from the last move back to the first. Nothing when a
  // move it needs was refused: that entry is not where the record left it.
  std::optional<std::string> path_now(std::string path) const {
    for (std::size_t before = moves_.size();;) {
      const std::size_t move = latest_under(path, before);
      if (move == kNone) return path;
      if (moves_[move].refused) return std::nullopt;
      path.replace(0, moves_[move].to.size(), moves_[move].from);
      before = move;
    }
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Move {
    std::string from;
    std::string to;
    bool refused;
  };

  // A hash that grows byte by byte, so that every prefix of a path is
  // hashed in one pass over it, however long the path (a crafted record may
  // hold paths of tens of thousands of components).
  static std::uint64_t step(std::uint64_t h, char c) {
    return (h ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
  }
  static std::uint64_t hash(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325u;
    for (const char c : text) h = step(h, c);
    return h;
  }

  // The latest move before `before` whose `to` is `path` or one of its
  // ancestors.
  std::size_t latest_under(const std::string& path, std::size_t before) const {
    std::size_t found = kNone;
    std::uint64_t h = 0xCBF29CE484222325u;
    for (std::size_t end = 0; end < path.size();) {
      h = step(h, path[end++]);
      if (end < path.size() && path[end] != '/') continue;
      const auto it = by_to_.find(h);
      if (it == by_to_.end()) continue;
      const std::string_view prefix(path.data(), end);
      const auto& moves = it->second;
      for (auto at = std::lower_bound(moves.begin(), moves.end(), before); at != moves.begin();) {
        --at;
        if (found != kNone && *at <= found) break;
        if (moves_[*at].to == prefix) {
          found = *at;
          break;
        }
      }
    }
    return found;
  }

  std::vector<Move> moves_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_to_;
};

// The names of each directory the pairs are checked in, read once (as the
// scan reads them), with the renames planned there so far applied, so
// that checking a pair costs no system call and sees what the pairs
// planned before it will have changed.
class CheckedDirectories {
 public:
  explicit CheckedDirectories(SystemCalls& sys) : sys_(sys) {}
  CheckedDirectories(const CheckedDirectories&) = delete;
  CheckedDirectories& operator=(const CheckedDirectories&) = delete;
  ~CheckedDirectories() { close_open(); }

  // Opens `path` unless it is open; links on it must be older than
  // `links_before`. 0, or the error; `newer_link` names a link made since.
  int open(const std::string& path, const FileTime& links_before, std::string& newer_link) {
    if (fd_ >= 0 && path == path_ && links_before == links_before_) return 0;
    close_open();
    CheckedOpen opened = sys_.open_checked(path, links_before);
    newer_link = std::move(opened.newer_link);
    if (opened.fd < 0) return opened.error;
    NameStatus status;
    if (const int error = sys_.fstat(opened.fd, status)) {
      sys_.close(opened.fd);
      return error;
    }
    fd_ = opened.fd;
    path_ = path;
    links_before_ = links_before;
    id_ = {status.device, status.inode};
    Names& names = names_[id_];
    if (!names.read) read_names(names);
    return 0;
  }
  int fd() const { return fd_; }
  const DirectoryId& id() const { return id_; }

  // Why `name` cannot be renamed to `old_name` here once the pairs planned
  // so far are made, or 0: the one is missing, or the other is taken (then
  // `taken` is its status, when it stands there now).
  int blocked(const std::string& name, const std::string& old_name, NameStatus& taken) const {
    const Names& names = names_.at(id_);
    const auto has = [&](const std::string& n) -> int {
      if (names.gone.contains(n)) return ENOENT;
      if (names.added.contains(n)) return 0;
      if (names.listed) return names.all.contains(n) ? 0 : ENOENT;
      // Not readable (search and write rights only): a status query each.
      NameStatus status;
      return sys_.status(fd_, n.c_str(), status);
    };
    if (const int missing = has(name)) return missing;
    const int old_taken = has(old_name);
    if (old_taken == 0) {
      if (!names.added.contains(old_name)) sys_.status(fd_, old_name.c_str(), taken);
      return EEXIST;
    }
    return old_taken == ENOENT ? 0 : old_taken;
  }

  // The pair is planned: once it is made, `name` is gone and `old_name`
  // stands here.
  void planned(const std::string& name, const std::string& old_name) {
    Names& names = names_.at(id_);
    names.added.erase(name);
    names.gone.insert(name);
    names.gone.erase(old_name);
    names.added.insert(old_name);
  }

 private:
  struct Names {
    bool read = false;
    bool listed = false;  // `all` holds every name the directory had
    std::unordered_set<std::string> all;
    std::unordered_set<std::string> gone;   // renamed away by a planned pair
    std::unordered_set<std::string> added;  // given by a planned pair
  };

  void close_open() {
    if (fd_ >= 0) sys_.close(fd_);
    fd_ = -1;
  }

  void read_names(Names& names) const {
    names.read = true;
    std::vector<std::string> listed;
    names.listed = sys_.list(fd_, listed) == 0;
    if (!names.listed) return;
    names.all.insert(std::make_move_iterator(listed.begin()),
                     std::make_move_iterator(listed.end()));
    names.all.emplace(".");
    names.all.emplace("..");
  }

  SystemCalls& sys_;
  int fd_ = -1;
  std::string path_;
  FileTime links_before_;
  DirectoryId id_;
  struct IdLess {
    bool operator()(const DirectoryId& a, const DirectoryId& b) const {
      return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }
  };
  std::map<DirectoryId, Names, IdLess> names_;
};

// Whether `taken`, what stands at `old_name` in the directory open on `dir`,
// is what a claim of the rename from `name` to it left there when it was
// killed.
bool is_claim_left(SystemCalls& sys, int dir, const std::string& name, const std::string& old_name,
                   const NameStatus& taken, ClaimJournal& journal) {
  if (taken.kind == NameStatus::Kind::Other && taken.inode == 0) return false;  // not looked at
  NameStatus entry;
  if (taken.kind != NameStatus::Kind::Directory && sys.status(dir, name.c_str(), entry) == 0 &&
      entry.same_inode(taken)) {
    return true;
  }
  return taken.kind == NameStatus::Kind::Regular && taken.size == 0 &&
         journal.holds_leftover(dir, old_name, taken);
}

void print_cannot_undo(OutputChannel& out, const std::string& path, const std::string& target,
                       const std::string& reason) {
  out.print("Cannot undo ");
  out.print(render_quoted(path));
  out.print(kRecordArrow);
  out.print(render_quoted(target));
  out.print(": ");
  out.print(reason);
  out.print("\n");
}

}  // namespace

PhaseResult<RenamePlan> plan_undo(const std::string& file, OutputChannel& out,
                                  const StopToken& stop, ClaimJournal& journal, SystemCalls& sys) {
  std::string text;
  if (const int error = read_record_file(file, stop, text)) {
    if (error == EINTR && stop.requested()) return RunEnd::interrupted(stop.signal());
    if (error == EFBIG) {
      return RunEnd::fatal("Failed to read the log", render_quoted(file) +
                                                         ": larger than any record, or with a line "
                                                         "longer than a record's");
    }
    return RunEnd::fatal("Failed to read the log", render_path_error(file, error));
  }

  out.print("Undoing renames from ");
  out.print(render_quoted(file));
  out.print("\u2026\n");
  auto read = read_record(text);
  if (const auto* line = std::get_if<std::size_t>(&read)) {
    out.print("Line ");
    out.print(std::to_string(*line));
    out.print(" of ");
    out.print(render_quoted(file));
    out.print(" is not a record of a rename: nothing was undone.\n");
    return RunEnd::with_status(ExitStatus::Failure);
  }
  const Record& record = std::get<Record>(read);
  for (const std::size_t line : record.cut_lines) {
    out.print("Note: line ");
    out.print(std::to_string(line));
    out.print(" of ");
    out.print(render_quoted(file));
    out.print(" was cut short by a run that stopped while writing it; it ends that run's part.\n");
  }
  RenamePlan plan;
  DecidedMoves decided;
  CheckedDirectories directories(sys);
  for (auto it = record.renames.rbegin(); it != record.renames.rend(); ++it) {
    if (stop.requested()) return RunEnd::interrupted(stop.signal());
    const std::string& path = it->new_path;
    const std::string name(last_component(path));
    const std::string old_name(last_component(it->old_path));
    const std::string target = renamed_path(path, old_name);
    std::string reason;
    const std::optional<std::string> now = decided.path_now(path);
    if (!now) {
      reason = "a later rename of this entry was not undone";
    } else {
      std::string newer_link;
      int error =
          directories.open(std::string(parent_of(*now)), record.runs[it->run].start, newer_link);
      NameStatus taken;
      if (error == 0 && newer_link.empty()) {
        // Its name there once the pairs planned before it are made.
        error = directories.blocked(name, old_name, taken);
        // What a killed undo's claim leaves at the old name is no clash:
        // the rename back finishes that claim. Two links of the entry (a
        // link claim stopped before it dropped the new name), or an empty
        // file that the journal says a killed run made there.
        if (error == EEXIST && is_claim_left(sys, directories.fd(), name, old_name, taken, journal)) {
          error = 0;
        }
      }
      if (!newer_link.empty()) {
        reason = "a symbolic link on its path, " + render_quoted(newer_link) +
                 ", was made after the run";
      } else if (error != 0) {
        reason = render_os_error(os_error(error));
      }
    }
    if (!reason.empty()) {
      print_cannot_undo(out, path, target, reason);
      decided.add(path, target, true);
      continue;
    }
    print_listing_pair(out, path, target);
    plan.add(std::string_view(path).substr(0, path.size() - name.size()), directories.id(), name,
             old_name);
    directories.planned(name, old_name);
    decided.add(path, target, false);
  }
  return plan;
}

}  // namespace glyphmender
