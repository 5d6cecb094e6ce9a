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

#include "base/quoted.h"
#include "frame/listing_pair.h"
#include "frame/os_error.h"
#include "frame/standard_output.h"
#include "plan/plan_paths.h"
#include "record/record_reader.h"
#include "record/record_words.h"
#include "system/system_calls.h"

namespace glyphmender {

namespace {

// A hash that grows byte by byte, so that every prefix of a path is hashed
// in one pass over it, however long the path (a crafted record may hold
// paths of tens of thousands of components).
constexpr std::uint64_t kHashStart = 0xCBF29CE484222325u;
std::uint64_t hash_step(std::uint64_t h, char c) {
  return (h ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
}
std::uint64_t hash_of(std::uint64_t h, std::string_view text) {
  for (const char c : text) h = hash_step(h, c);
  return h;
}

// Indices of things kept elsewhere, found by a hash of a text they have: a
// table of slots probed in place, never more than half full, each slot the
// index plus one (0: free).
class IndexTable {
 public:
  // Each index on the probe from `hash`, to `visit`, until it returns true.
  template <class Visit>
  void probe(std::uint64_t hash, Visit visit) const {
    if (slots_.empty()) return;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
      if (visit(slots_[i] - 1)) return;
    }
  }
  // Adds `index` unless `same` says an index on its probe stands for the
  // same thing: then that one is replaced. `hash_of_index` rehashes.
  template <class Same, class HashOfIndex>
  void put(std::uint64_t hash, std::uint32_t index, Same same, HashOfIndex hash_of_index) {
    if (2 * (used_ + 1) > slots_.size()) grow(hash_of_index);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != 0 && !same(slots_[i] - 1)) i = (i + 1) & mask;
    if (slots_[i] == 0) ++used_;
    slots_[i] = index + 1;
  }

 private:
  template <class HashOfIndex>
  void grow(HashOfIndex hash_of_index) {
    std::vector<std::uint32_t> old(std::max<std::size_t>(16, 2 * slots_.size()), 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint32_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = hash_of_index(slot - 1) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<std::uint32_t> slots_;
  std::size_t used_ = 0;
};

// The renames back decided so far, in order: each moves what stands at its
// rename's new path to its old name in the same directory, unless it was
// refused and stays undone. They are the record's renames, kept by index.
class DecidedMoves {
 public:
  explicit DecidedMoves(const Record& record) : record_(record) {}

  void add(std::size_t rename, bool refused) {
    const RecordedRename r = record_[rename];
    const std::uint64_t hash = hash_of(hash_of(kHashStart, r.new_directory), r.old_name);
    moves_.push_back({static_cast<std::uint32_t>(rename), refused, hash});
    by_to_.put(
        hash, static_cast<std::uint32_t>(moves_.size() - 1), [](std::uint32_t) { return false; },
        [&](std::uint32_t move) { return moves_[move].to_hash; });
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
      const RecordedRename r = record_[moves_[move].rename];
      path.replace(0, r.new_directory.size() + r.old_name.size(), r.new_path());
      before = move;
    }
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Move {
    std::uint32_t rename;
    bool refused;
    std::uint64_t to_hash;  // of its `to`, the directory and the old name
  };

  // The latest move before `before` whose `to` is `path` or one of its
  // ancestors.
  std::size_t latest_under(const std::string& path, std::size_t before) const {
    std::size_t found = kNone;
    std::uint64_t h = kHashStart;
    for (std::size_t end = 0; end < path.size();) {
      h = hash_step(h, path[end++]);
      if (end < path.size() && path[end] != '/') continue;
      const std::string_view prefix(path.data(), end);
      by_to_.probe(h, [&](std::uint32_t move) {
        if (move >= before || (found != kNone && move <= found) || moves_[move].to_hash != h) {
          return false;
        }
        const RecordedRename r = record_[moves_[move].rename];
        if (prefix.size() == r.new_directory.size() + r.old_name.size() &&
            prefix.starts_with(r.new_directory) &&
            prefix.substr(r.new_directory.size()) == r.old_name) {
          found = move;
        }
        return false;
      });
    }
    return found;
  }

  const Record& record_;
  std::vector<Move> moves_;
  IndexTable by_to_;
};

// The names of the directory the pairs are checked in, read as the scan
// reads them, with the renames planned in each directory so far applied,
// so that checking a pair costs no system call and sees what the pairs
// planned before it will have changed. Only the open directory's listing
// is kept (the record's renames of one directory come together); the names
// planned in each are kept by the record's renames that give them.
class CheckedDirectories {
 public:
  CheckedDirectories(SystemCalls& sys, const Record& record) : sys_(sys), record_(record) {}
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
    const DirectoryId id{status.device, status.inode};
    if (!listing_read_ || id != id_) read_names();
    id_ = id;
    planned_ = &planned_in_[id_];
    return 0;
  }
  int fd() const { return fd_; }
  const DirectoryId& id() const { return id_; }

  // Why rename `rename` of the record cannot be undone here once the pairs
  // planned so far are made, or 0: its new name is missing, or its old name
  // is taken (then `taken` is its status, when it stands there now).
  int blocked(std::size_t rename, NameStatus& taken) const {
    const RecordedRename r = record_[rename];
    const auto has = [&](std::string_view n) -> int {
      if (const auto planned = planned_state(n)) return *planned ? 0 : ENOENT;
      if (listed_) return names_.contains(n) ? 0 : ENOENT;
      // Not readable (search and write rights only): a status query each.
      NameStatus status;
      return sys_.status(fd_, std::string(n).c_str(), status);
    };
    if (const int missing = has(r.new_name)) return missing;
    const int old_taken = has(r.old_name);
    if (old_taken == 0) {
      if (!planned_state(r.old_name)) sys_.status(fd_, std::string(r.old_name).c_str(), taken);
      return EEXIST;
    }
    return old_taken == ENOENT ? 0 : old_taken;
  }

  // Rename `rename` is planned: once it is made, its new name is gone and
  // its old name stands here.
  void planned(std::size_t rename) {
    const RecordedRename r = record_[rename];
    put(r.new_name, 2 * static_cast<std::uint32_t>(rename));
    put(r.old_name, 2 * static_cast<std::uint32_t>(rename) + 1);
  }

 private:
  // A name a planned rename gives (odd: its old name, which then stands
  // here) or takes away (even: its new name, then gone).
  std::string_view name_of(std::uint32_t given) const {
    const RecordedRename r = record_[given / 2];
    return given % 2 != 0 ? r.old_name : r.new_name;
  }
  // Whether a planned rename leaves `name` here (true) or takes it away
  // (false); nothing when none touches it.
  std::optional<bool> planned_state(std::string_view name) const {
    std::optional<bool> state;
    planned_->probe(hash_of(kHashStart, name), [&](std::uint32_t given) {
      if (name_of(given) != name) return false;
      state = given % 2 != 0;
      return true;
    });
    return state;
  }
  void put(std::string_view name, std::uint32_t given) {
    planned_->put(
        hash_of(kHashStart, name), given,
        [&](std::uint32_t other) { return name_of(other) == name; },
        [&](std::uint32_t other) { return hash_of(kHashStart, name_of(other)); });
  }

  void close_open() {
    if (fd_ >= 0) sys_.close(fd_);
    fd_ = -1;
  }

  void read_names() {
    listing_read_ = true;
    names_.clear();
    std::vector<std::string> listed;
    listed_ = sys_.list(fd_, listed) == 0;
    if (!listed_) return;
    names_.insert(std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    names_.emplace(".");
    names_.emplace("..");
  }

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return hash_of(kHashStart, text); }
  };

  SystemCalls& sys_;
  const Record& record_;
  int fd_ = -1;
  std::string path_;
  FileTime links_before_;
  DirectoryId id_;
  bool listing_read_ = false;
  bool listed_ = false;  // `names_` holds every name the open directory had
  std::unordered_set<std::string, Hash, std::equal_to<>> names_;
  struct IdLess {
    bool operator()(const DirectoryId& a, const DirectoryId& b) const {
      return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }
  };
  std::map<DirectoryId, IndexTable, IdLess> planned_in_;
  IndexTable* planned_ = nullptr;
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

// Reads the record to undo, says where it comes from, and notes each line
// a stopped run cut short: the record, or how the run ends (a record that
// cannot be read, a line that is no record's).
PhaseResult<Record> read_undo_record(const std::string& file, OutputChannel& out,
                                     const StopToken& stop, SystemCalls& sys) {
  std::variant<Record, std::size_t> read;
  if (const int error = read_record_file(file, stop, read, sys)) {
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
  if (const auto* line = std::get_if<std::size_t>(&read)) {
    out.print("Line ");
    out.print(std::to_string(*line));
    out.print(" of ");
    out.print(render_quoted(file));
    out.print(" is not a record of a rename: nothing was undone.\n");
    return RunEnd::with_status(ExitStatus::Failure);
  }
  Record& record = std::get<Record>(read);
  for (const std::size_t line : record.cut_lines) {
    out.print("Note: line ");
    out.print(std::to_string(line));
    out.print(" of ");
    out.print(render_quoted(file));
    out.print(" was cut short by a run that stopped while writing it; it ends that run's part.\n");
  }
  return std::move(record);
}

// Why pair `i` of the record cannot be undone once the later pairs are
// decided; "" when it can, with its directory open in `directories`.
std::string why_not_undone(const Record& record, std::size_t i, const DecidedMoves& decided,
                           CheckedDirectories& directories, ClaimJournal& journal,
                           SystemCalls& sys) {
  const RecordedRename rename = record[i];
  const std::optional<std::string> now = decided.path_now(rename.new_path());
  if (!now) return "a later rename of this entry was not undone";
  std::string newer_link;
  int error =
      directories.open(std::string(parent_of(*now)), record.runs[rename.run].start, newer_link);
  if (!newer_link.empty()) {
    return "a symbolic link on its path, " + render_quoted(newer_link) + ", was made after the run";
  }
  NameStatus taken;
  if (error == 0) {
    // Its name there once the pairs planned before it are made.
    error = directories.blocked(i, taken);
    // What a killed undo's claim leaves at the old name is no clash: the
    // rename back finishes that claim. Two links of the entry (a link
    // claim stopped before it dropped the new name), or an empty file that
    // the journal says a killed run made there.
    if (error == EEXIST && is_claim_left(sys, directories.fd(), std::string(rename.new_name),
                                         std::string(rename.old_name), taken, journal)) {
      error = 0;
    }
  }
  return error == 0 ? std::string() : render_os_error(os_error(error));
}

}  // namespace

PhaseResult<RenamePlan> plan_undo(const std::string& file, OutputChannel& out,
                                  const StopToken& stop, ClaimJournal& journal, SystemCalls& sys) {
  auto read = read_undo_record(file, out, stop, sys);
  if (const RunEnd* end = end_of(read)) return *end;
  const Record& record = std::get<Record>(read);
  // From the last pair back: each is decided once every later rename of
  // its entry is.
  RenamePlan plan;
  DecidedMoves decided(record);
  CheckedDirectories directories(sys, record);
  std::string quoted;
  for (std::size_t i = record.size(); i-- > 0;) {
    if (out.failed()) return printing_failed(out.failure(), stop);
    if (stop.requested()) return RunEnd::interrupted(stop.signal());
    const RecordedRename rename = record[i];
    const std::string path = rename.new_path();
    const std::string target = std::string(rename.new_directory).append(rename.old_name);
    if (const std::string reason = why_not_undone(record, i, decided, directories, journal, sys);
        !reason.empty()) {
      print_cannot_undo(out, path, target, reason);
      decided.add(i, true);
      continue;
    }
    print_listing_pair(out, path, target, quoted);
    plan.add(rename.new_directory, directories.id(), rename.new_name, rename.old_name);
    directories.planned(i);
    decided.add(i, false);
  }
  if (out.failed()) return printing_failed(out.failure(), stop);
  return plan;
}

}  // namespace glyphmender
