#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace glyphmender {

// The kind shown for an error code; codes not named here are Other.
enum class ErrorKind {
  PermissionDenied,
  NotFound,
  Interrupted,
  WouldBlock,
  AlreadyExists,
  InvalidInput,
  BrokenPipe,
  AddrInUse,
  AddrNotAvailable,
  ConnectionAborted,
  ConnectionReset,
  NotConnected,
  TimedOut,
  ConnectionRefused,
  Other,
};

// An operating-system error as the user sees it.
struct OsError {
  std::int32_t code = 0;
  ErrorKind kind = ErrorKind::Other;
  std::string message;  // the C library's description, C locale
};

// The error for an errno value, with its kind and description.
OsError os_error(int code);

ErrorKind error_kind(int code);
std::string_view kind_name(ErrorKind kind);

// Os { code: 2, kind: NotFound, message: "No such file or directory" }
std::string render_os_error(const OsError& error);

// No such file or directory (os error 2)
std::string render_short_error(const OsError& error);

// The detail of a failure on a file the user named: its quoted path, ": ",
// and the error as render_os_error shows it.
std::string render_path_error(std::string_view path, int code);

}  // namespace glyphmender
