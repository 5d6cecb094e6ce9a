/*
 * Checks the error records built from errno values: the kind picked for each code, and the record
 * and short texts rendered from them. The expected numbers and descriptions are those of Linux
 * with glibc in the C locale.
 */
#include "frame/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace glyphmender {
namespace {

// EPERM and EACCES share one kind; the last six rows, 0 among them, reach the default case.
TEST(OsError, KindsByCode) {
  const std::pair<int, const char*> rows[] = {
      {EPERM, "PermissionDenied"},
      {EACCES, "PermissionDenied"},
      {ENOENT, "NotFound"},
      {EINTR, "Interrupted"},
      {EAGAIN, "WouldBlock"},
      {EEXIST, "AlreadyExists"},
      {EINVAL, "InvalidInput"},
      {EPIPE, "BrokenPipe"},
      {EADDRINUSE, "AddrInUse"},
      {EADDRNOTAVAIL, "AddrNotAvailable"},
      {ECONNABORTED, "ConnectionAborted"},
      {ECONNRESET, "ConnectionReset"},
      {ENOTCONN, "NotConnected"},
      {ETIMEDOUT, "TimedOut"},
      {ECONNREFUSED, "ConnectionRefused"},
      {EXDEV, "Other"},
      {ENOTEMPTY, "Other"},
      {EISDIR, "Other"},
      {ENAMETOOLONG, "Other"},
      {ELOOP, "Other"},
      {0, "Other"},
  };
  for (const auto& [code, kind] : rows) {
    // Six rows expect the same name, so the code tells which one failed.
    SCOPED_TRACE(code);
    EXPECT_EQ(kind_name(os_error(code).kind), kind);
  }
}

TEST(OsError, RendersRecordAndShortForms) {
  EXPECT_EQ(render_os_error(os_error(ENOENT)),
            "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
  EXPECT_EQ(render_os_error(os_error(EACCES)),
            "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }");
  EXPECT_EQ(render_short_error(os_error(EPIPE)), "Broken pipe (os error 32)");
  // The XSI form writes the text into the buffer (the GNU form may not).
  EXPECT_EQ(os_error(EXDEV).message, "Invalid cross-device link");
}

TEST(OsError, MessagesQuoteTheirContents) {
  // Built by hand, since the message needs a quotation mark and a line break to show the escaping.
  OsError error{5, ErrorKind::Other, "say \"hi\"\n"};
  EXPECT_EQ(render_os_error(error), "Os { code: 5, kind: Other, message: \"say \\\"hi\\\"\\n\" }");
}

}  // namespace
}  // namespace glyphmender
