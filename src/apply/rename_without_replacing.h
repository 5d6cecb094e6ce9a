#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "apply/claim_journal.h"
#include "system/system_calls.h"

namespace glyphmender {

// The ways a name can be taken without replacing what it names, in the
// order they are tried. The file systems that refuse the flag (FUSE) get a
// claim: a hard link, or where there are none an exclusively made
// placeholder file; a directory, which may not be hard-linked, is renamed
// straight after a check that the new name is free.
enum class Route : std::uint8_t {
  NoReplaceFlag,  // renameat2 with RENAME_NOREPLACE: one atomic call
  LinkClaim,      // linkat, then unlinkat of the old name
  Placeholder,    // an empty file made exclusively, then renameat
};

// What the renames learn about each file system on the way, so that a route
// it refuses is not tried again for every rename.
class RouteTable {
 public:
  bool refused(dev_t device, Route route) const;
  void note_refused(dev_t device, Route route);

 private:
  struct Device {
    dev_t device;
    std::uint8_t refused;  // one bit per Route
  };
  Device& entry(dev_t device);
  std::vector<Device> devices_;
};

// Renames `from` to `to`, two names in the directory open on `directory`
// (on file system `device`), unless `to` already names an entry. Returns 0,
// or the error number: EEXIST when the target exists. A pair that fails
// leaves both names as they were; an entry that held the new name before is
// never replaced, and what an interrupted run left at the new name is
// finished (`journal` keeps the placeholder claims for that).
int rename_without_replacing(SystemCalls& sys, ClaimJournal& journal, int directory,
                             const char* from, const char* to, dev_t device, RouteTable& routes);

}  // namespace glyphmender
