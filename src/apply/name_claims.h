#pragma once

#include <cstdint>

#include "apply/system_calls.h"

namespace glyphmender {

// The modification time of a placeholder, by which a later run knows an
// empty name as one an interrupted run left: 1981-02-03 04:05:06 UTC, a
// whole even second that NTFS, exFAT and FAT all store exactly, and no date
// that archives, cameras or copies give by default.
inline constexpr std::int64_t kPlaceholderTime = 350021106;

// Whether `status` is a placeholder of `kind` as the file claim below leaves
// it: the placeholder time, and for a file nothing in it.
bool is_placeholder(const NameStatus& status, NameStatus::Kind kind);

// Where a file system has no atomic no-replace rename, the new name `to` is
// claimed atomically first; each claim returns 0 once `from` is renamed, or
// the error number (EEXIST when the name is taken). A name another program
// makes, fills or opens at the same time is never replaced, and a failed
// claim leaves both names as they were, except inside the one-call windows
// that README names. When `to` exists, each first finishes what an
// interrupted claim of this pair left there (finish_interrupted_claim).

// A second hard link, then the old name dropped: while the old name still
// names the entry linked, and never the last name of a file.
int claim_by_link(SystemCalls& sys, int dir, const char* from, const char* to);

// An empty file made exclusively and marked with the placeholder time; the
// rename then replaces it, while it is still empty, marked and not open
// elsewhere.
int claim_by_file_placeholder(SystemCalls& sys, int dir, const char* from, const char* to);

// An empty directory made exclusively, for a directory, and the rename over
// it at once; it carries no mark.
int claim_by_directory_placeholder(SystemCalls& sys, int dir, const char* from, const char* to);

// `to` exists. If it is what a killed claim of this pair leaves (a second
// link to `from`'s entry, or a marked placeholder file for a file that is
// no directory), the claim is completed; otherwise EEXIST, and nothing is
// touched.
int finish_interrupted_claim(SystemCalls& sys, int dir, const char* from, const char* to);

}  // namespace glyphmender
