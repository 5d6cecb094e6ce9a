#pragma once

#include <string>
#include <string_view>

#include "frame/interrupt.h"
#include "frame/os_error.h"
#include "plan/directory_id.h"
#include "scan/directory_listing.h"
#include "scan/glob_pattern.h"
#include "scan/walk_options.h"
#include "scan/walk_path.h"

namespace glyphmender {

// A directory that could not be listed, with the path the walk built for it.
struct WalkError {
  std::string path;
  OsError error;
};

// WalkError { path: "a/b", error: Os { code: 13, ... } }
std::string render_walk_error(const WalkError& error);

// One entry the walk reached. Its path is built only when asked for: most
// entries are looked at by name alone.
class WalkedEntry {
 public:
  // An entry whose name is still to be joined to `path`, entry `index` of
  // the listing `siblings`.
  WalkedEntry(WalkPath& path, PaddedName name, const DirectoryId& directory,
              const DirectoryListing* siblings, std::size_t index)
      : path_(path),
        name_(name.view()),
        directory_(directory),
        siblings_(siblings),
        index_(index) {}
  // An entry whose path is complete, its name starting at `name_start`.
  WalkedEntry(WalkPath& path, std::size_t name_start, const DirectoryId& directory)
      : path_(path),
        name_(path.view().substr(name_start)),
        directory_(directory),
        name_start_(name_start),
        joined_(true) {}

  // Its own name, valid UTF-8 (but for an entry the walk skips).
  std::string_view name() const { return name_; }
  // The directory it was listed in.
  const DirectoryId& directory() const { return directory_; }
  // Its whole path, and where the name starts in it.
  std::string_view path() {
    join();
    return path_.view();
  }
  std::size_t name_start() {
    join();
    return name_start_;
  }
  // That directory's listing, if it came from one, and the entry's place in
  // it.
  const DirectoryListing* siblings() const { return siblings_; }
  std::size_t index() const { return index_; }
  // Whether it is a symbolic link, or a special file (known for a listed
  // entry only).
  bool is_link() const { return siblings_ && siblings_->is_link(index_); }
  DirectoryListing::Special special() const {
    return siblings_ ? siblings_->special(index_) : DirectoryListing::Special::None;
  }

 private:
  void join() {
    if (joined_) return;
    name_start_ = path_.join(PaddedName::promised(name_));
    name_ = path_.view().substr(name_start_);
    joined_ = true;
  }

  WalkPath& path_;
  std::string_view name_;
  DirectoryId directory_;
  const DirectoryListing* siblings_ = nullptr;
  std::size_t index_ = 0;
  std::size_t name_start_ = 0;
  bool joined_ = false;
};

// Receives the walk's items one at a time, in walk order.
class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // An entry; it and every view it gives are valid only during the call.
  virtual void entry(WalkedEntry& entry) = 0;
  virtual void error(const WalkError& error) = 0;
  // An entry not handed to entry() because its name is not valid UTF-8.
  virtual void skipped(WalkedEntry& /*entry*/) {}
  // The walk enters the directory whose entries come next, and leaves it;
  // directories nest, each entered one left before its parent. Entering,
  // the visitor may add entries of the listing for the walk to take
  // (walk_also): those the listing leaves out reach no call.
  virtual void directory_entered(DirectoryListing& /*listing*/) {}
  virtual void directory_left() {}
  // Whether the visitor wants no more items: the walk then ends, as it
  // does when the run is asked to stop.
  virtual bool done() const { return false; }
  // Whether it is handed the entries whose names the walk's rules keep, as
  // their listing's quick test tells: a visitor that only renames wants
  // none of them, and the walk then hands over only those it may change.
  virtual bool takes_kept_names() const { return true; }
};

// Walks every path that matches the pattern: depth first, each directory
// listed whole and its walked entries taken by name bytes, links to
// directories followed. A directory that would re-enter one of the
// directories that the same "**" is already inside is not entered and is
// reported with ELOOP. `stop`, asked between steps, ends the walk early.
void walk_entries(const CompiledPattern& pattern, WalkVisitor& visitor,
                  const StopToken& stop = no_stop(), const WalkOptions& options = {});

}  // namespace glyphmender
