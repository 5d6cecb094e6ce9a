#pragma once

namespace glyphmender {

// Every way the process ends.
enum class ExitStatus : int {
  Success = 0,  // usage text, nothing to do, or a finished run
  Failure = 1,  // rejected command line or a declined confirmation
  Fatal = 101,  // a fatal stop
};

}  // namespace glyphmender
