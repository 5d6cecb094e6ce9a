// A rename that never replaces an existing entry: losing a user's file to a
// name clash is worse than leaving one name unfixed. Both names are taken in
// one open directory, so the entry cannot leave it. Which route a file
// system takes is learned from its answers, once per file system.

#include "apply/rename_without_replacing.h"

#include <algorithm>
#include <cerrno>

#include "apply/name_claims.h"

namespace glyphmender {

namespace {

std::uint8_t bit(Route route) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(route));
}

// How a file system says it has no such route, as opposed to a failure of
// this one rename:
//   flag   EINVAL or ENOSYS (FUSE refuses the flag itself); an EINVAL for a
//          name the file system does not take comes back from the claim
//          too, and then says nothing about the flag
//   link   EPERM, EOPNOTSUPP, ENOSYS, EMLINK or EXDEV, for an entry that is
//          no directory (a directory may never be hard-linked)
bool flag_refused(int error) { return error == EINVAL || error == ENOSYS; }
bool link_refused(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK ||
         error == EXDEV;
}

int claim(const Claim& c, dev_t device, RouteTable& routes) {
  if (!routes.refused(device, Route::LinkClaim)) {
    const int error = claim_by_link(c);
    if (!link_refused(error)) return error;
  }
  NameStatus source;
  if (const int error = c.sys.status(c.dir, c.from, source)) return error;
  if (source.kind == NameStatus::Kind::Directory) return claim_by_free_name(c);
  routes.note_refused(device, Route::LinkClaim);
  return claim_by_file_placeholder(c, device);
}

}  // namespace

RouteTable::Device& RouteTable::entry(dev_t device) {
  const auto it = std::find_if(devices_.begin(), devices_.end(),
                               [device](const Device& d) { return d.device == device; });
  if (it != devices_.end()) return *it;
  devices_.push_back({device, 0});
  return devices_.back();
}

bool RouteTable::refused(dev_t device, Route route) const {
  for (const Device& d : devices_) {
    if (d.device == device) return (d.refused & bit(route)) != 0;
  }
  return false;
}

void RouteTable::note_refused(dev_t device, Route route) { entry(device).refused |= bit(route); }

int rename_without_replacing(SystemCalls& sys, ClaimJournal& journal, int directory,
                             const char* from, const char* to, dev_t device, RouteTable& routes) {
  const Claim c{sys, journal, directory, from, to};
  if (routes.refused(device, Route::NoReplaceFlag)) return claim(c, device, routes);
  const int error = sys.rename_no_replace(directory, from, to);
  // A taken name is refused before the file system is asked about the flag,
  // so a claim an earlier run left unfinished shows here first.
  if (error == EEXIST) return finish_interrupted_claim(c);
  if (!flag_refused(error)) return error;
  const int claimed = claim(c, device, routes);
  if (claimed != EINVAL) routes.note_refused(device, Route::NoReplaceFlag);
  return claimed;
}

}  // namespace glyphmender
