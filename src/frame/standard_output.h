#pragma once

#include "frame/output_channel.h"
#include "frame/run_end.h"

namespace glyphmender {

// The channel on standard output that the whole program prints through.
OutputChannel& standard_output();

// How the run ends once a piece could not be printed (`error`): by the
// signal when one has come (a write that waited on a full pipe, a terminal
// that hung up), otherwise with the fatal stop "failed printing to stdout".
RunEnd printing_failed(int error, const StopToken& stop);

}  // namespace glyphmender
