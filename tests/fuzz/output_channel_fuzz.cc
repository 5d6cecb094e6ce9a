// The output channel under a sink that fails and writes short at random:
// no crash, and what reaches the sink is what was handed in, in order, with
// nothing added. Without failures, everything arrives.

#include <cerrno>
#include <cstdint>
#include <string>

#include "frame/output_channel.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace glyphmender;

// Every write consumes one control byte: how many bytes it takes, or which
// error it fails with.
class ScriptedSink : public Sink {
 public:
  ScriptedSink(const std::uint8_t* script, std::size_t size) : script_(script), size_(size) {}

  long write(const char* data, std::size_t size, int& error) override {
    const std::uint8_t control = pos_ < size_ ? script_[pos_++] : 0xFF;
    if (control < 8) {
      static const int kErrors[] = {EPIPE, EINTR, EINTR, EIO, EAGAIN, ENOSPC, EINTR, EBADF};
      error = kErrors[control];
      if (error != EINTR) failed = true;
      swallowed = swallowed || error == EBADF;
      return -1;
    }
    const std::size_t n = std::min<std::size_t>(size, control);
    received.append(data, n);
    return static_cast<long>(n);
  }

  std::string received;
  bool failed = false;
  bool swallowed = false;

 private:
  const std::uint8_t* script_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

bool is_subsequence(const std::string& part, const std::string& whole) {
  std::size_t j = 0;
  for (char c : whole) {
    if (j < part.size() && part[j] == c) ++j;
  }
  return j == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // First byte: how much of the input scripts the sink; then pieces, each
  // introduced by a length byte (multiplied, to reach past 1024 bytes).
  if (size < 1) return 0;
  const std::size_t script_size = std::min<std::size_t>(data[0], size - 1);
  ScriptedSink sink(data + 1, script_size);
  OutputChannel channel(sink);
  std::string handed;
  std::size_t pos = 1 + script_size;
  bool stopped = false;
  while (pos < size && !stopped) {
    const std::size_t length = std::min<std::size_t>(data[pos] * 9u, size - pos - 1);
    std::string piece(reinterpret_cast<const char*>(data) + pos + 1, length);
    for (char& c : piece) {
      if (static_cast<unsigned char>(c) % 5 == 0) c = '\n';  // plenty of line ends
    }
    pos += 1 + length;
    const std::size_t before = channel.buffered().size();
    FUZZ_CHECK(before <= OutputChannel::kCapacity);
    handed += piece;
    // As in the program, a failed piece ends the run: nothing more is taken.
    stopped = channel.take(piece) != 0;
  }
  channel.send_buffered();  // the last send at the end of a run
  FUZZ_CHECK(channel.buffered().size() <= OutputChannel::kCapacity);
  FUZZ_CHECK(is_subsequence(sink.received, handed));
  if (!sink.swallowed) FUZZ_CHECK(handed.starts_with(sink.received));
  if (!sink.failed) FUZZ_CHECK(sink.received == handed);
  return 0;
}
