#pragma once

#include <sys/types.h>

#include <vector>

namespace glyphmender {

// What the renames learn about each file system on the way, so that a call
// it refuses is not repeated for every rename.
class FileSystemNotes {
 public:
  bool refuses_no_replace(dev_t device) const { return has(refuses_no_replace_, device); }
  bool lacks_hard_links(dev_t device) const { return has(lacks_hard_links_, device); }
  void note_refuses_no_replace(dev_t device) { refuses_no_replace_.push_back(device); }
  void note_lacks_hard_links(dev_t device) { lacks_hard_links_.push_back(device); }

 private:
  static bool has(const std::vector<dev_t>& devices, dev_t device);
  std::vector<dev_t> refuses_no_replace_;
  std::vector<dev_t> lacks_hard_links_;
};

// Renames `from` to `to`, two names in the directory open on `directory`
// (on file system `device`), unless `to` already names an entry. Returns 0,
// or the error number: EEXIST when the target exists. Where the file system
// refuses an atomic no-replace rename (FUSE), the new name is claimed
// atomically first: by a hard link, or else by an exclusively created
// placeholder that the rename then replaces. A pair that fails leaves both
// names as they were; an entry that held the new name before is never
// replaced.
int rename_no_replace(int directory, const char* from, const char* to, dev_t device,
                      FileSystemNotes& notes);

}  // namespace glyphmender
