// Operating-system errors: kind names by code, descriptions from the C
// library, and the two ways messages show them.

#include "frame/os_error.h"

#include <cerrno>
#include <cstddef>

#include "base/quoted.h"

// The POSIX (XSI) strerror_r. With _GNU_SOURCE, which g++ always defines,
// <string.h> declares the GNU variant under that name instead.
// NOLINTNEXTLINE(bugprone-reserved-identifier): glibc's name for the XSI form.
extern "C" int __xpg_strerror_r(int code, char* buf, std::size_t size) noexcept;

namespace glyphmender {

ErrorKind error_kind(int code) {
  switch (code) {
    case EPERM:
    case EACCES:
      return ErrorKind::PermissionDenied;
    case ENOENT:
      return ErrorKind::NotFound;
    case EINTR:
      return ErrorKind::Interrupted;
    case EAGAIN:
      return ErrorKind::WouldBlock;
    case EEXIST:
      return ErrorKind::AlreadyExists;
    case EINVAL:
      return ErrorKind::InvalidInput;
    case EPIPE:
      return ErrorKind::BrokenPipe;
    case EADDRINUSE:
      return ErrorKind::AddrInUse;
    case EADDRNOTAVAIL:
      return ErrorKind::AddrNotAvailable;
    case ECONNABORTED:
      return ErrorKind::ConnectionAborted;
    case ECONNRESET:
      return ErrorKind::ConnectionReset;
    case ENOTCONN:
      return ErrorKind::NotConnected;
    case ETIMEDOUT:
      return ErrorKind::TimedOut;
    case ECONNREFUSED:
      return ErrorKind::ConnectionRefused;
    default:
      return ErrorKind::Other;
  }
}

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::PermissionDenied:
      return "PermissionDenied";
    case ErrorKind::NotFound:
      return "NotFound";
    case ErrorKind::Interrupted:
      return "Interrupted";
    case ErrorKind::WouldBlock:
      return "WouldBlock";
    case ErrorKind::AlreadyExists:
      return "AlreadyExists";
    case ErrorKind::InvalidInput:
      return "InvalidInput";
    case ErrorKind::BrokenPipe:
      return "BrokenPipe";
    case ErrorKind::AddrInUse:
      return "AddrInUse";
    case ErrorKind::AddrNotAvailable:
      return "AddrNotAvailable";
    case ErrorKind::ConnectionAborted:
      return "ConnectionAborted";
    case ErrorKind::ConnectionReset:
      return "ConnectionReset";
    case ErrorKind::NotConnected:
      return "NotConnected";
    case ErrorKind::TimedOut:
      return "TimedOut";
    case ErrorKind::ConnectionRefused:
      return "ConnectionRefused";
    case ErrorKind::Other:
      break;
  }
  return "Other";
}

OsError os_error(int code) {
  // The program never selects a locale, so descriptions are the C locale's.
  // A description longer than the buffer is cut to 127 bytes.
  char buf[128] = {};
  __xpg_strerror_r(code, buf, sizeof buf);
  buf[sizeof buf - 1] = '\0';
  return {static_cast<std::int32_t>(code), error_kind(code), buf};
}

std::string render_os_error(const OsError& error) {
  std::string out = "Os { code: ";
  out += std::to_string(error.code);
  out += ", kind: ";
  out += kind_name(error.kind);
  out += ", message: ";
  out += render_quoted(error.message);
  out += " }";
  return out;
}

std::string render_short_error(const OsError& error) {
  return error.message + " (os error " + std::to_string(error.code) + ")";
}

std::string render_path_error(std::string_view path, int code) {
  std::string out = render_quoted(path);
  out.append(": ").append(render_os_error(os_error(code)));
  return out;
}

}  // namespace glyphmender
