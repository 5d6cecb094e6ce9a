#pragma once

#include "frame/output_channel.h"

namespace glyphmender {

// The channel on standard output that the whole program prints through. A
// piece it cannot take ends the run: by the signal when one has come (a
// write that waited on a full pipe, a terminal that hung up), otherwise with
// the fatal stop "failed printing to stdout".
OutputChannel& standard_output();

}  // namespace glyphmender
