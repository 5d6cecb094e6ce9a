#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/output_channel.h"

namespace glyphmender::testing {

// Records every write; fails the calls listed in `failures` (by call number,
// counting from 1) with the given error, and takes at most `chunk` bytes.
class FakeSink : public Sink {
 public:
  long write(const char* data, std::size_t size, int& error) override {
    ++calls;
    for (const auto& [call, code] : failures) {
      if (call == calls || call == 0) {
        error = code;
        return -1;
      }
    }
    const std::size_t n = std::min(size, chunk);
    writes.emplace_back(data, n);
    received.append(data, n);
    return static_cast<long>(n);
  }

  int calls = 0;
  std::size_t chunk = SIZE_MAX;
  std::vector<std::pair<int, int>> failures;  // call 0: every call fails
  std::vector<std::string> writes;
  std::string received;
};

}  // namespace glyphmender::testing
