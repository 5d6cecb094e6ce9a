#pragma once

#include "apply/claim_journal.h"
#include "system/system_calls.h"

namespace glyphmender {

// One claim: `from` is to be renamed to `to`, two names in the directory open
// on `dir`.
struct Claim {
  SystemCalls& sys;
  ClaimJournal& journal;
  int dir;
  const char* from;
  const char* to;
};

// Where a file system has no atomic no-replace rename, the new name is
// claimed atomically first; each claim returns 0 once `from` is renamed, or
// the error number (EEXIST when the name is taken). A name another program
// makes, fills or opens at the same time is never replaced, and a failed
// claim leaves both names as they were, except inside the one-call windows
// that README names. When `to` exists, each first finishes what an
// interrupted claim of this pair left there (finish_interrupted_claim).

// A second hard link, then the old name dropped: while the old name still
// names the entry linked, and never the last name of a file.
int claim_by_link(const Claim& claim);

// An empty file made exclusively (noted in the journal before, and given
// the note's mark right after), on file system `device`; the rename then
// replaces it, while it is still empty, the one made, and not opened,
// written, moved or removed by another program.
int claim_by_file_placeholder(const Claim& claim, dev_t device);

// For a directory: the rename straight after a check that the new name is
// free, since renaming a directory replaces at most an empty directory.
int claim_by_free_name(const Claim& claim);

// `to` exists. If it is what a killed claim leaves (a second link to
// `from`'s entry, or the very empty file that the journal says an ended run
// made there, which carries its mark), the claim is completed; otherwise
// EEXIST, and nothing is touched.
int finish_interrupted_claim(const Claim& claim);

}  // namespace glyphmender
