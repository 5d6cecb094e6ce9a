// The output channel under a sink that fails and writes short at random:
// no crash, and what reaches the sink is what was handed in, in order, with
// nothing added; without failures, everything arrives. And the channel
// makes exactly the writes, with the same boundaries, and reports exactly
// the failures of a model written step by step from the channel's rules.

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    writes.emplace_back(data, n);
    return static_cast<long>(n);
  }

  std::string received;
  std::vector<std::string> writes;
  bool failed = false;
  bool swallowed = false;

 private:
  const std::uint8_t* script_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The rules, one step each, with no thought for speed:
//   1. a retry mark set: the buffer is sent first, and the mark cleared;
//   2. a piece without a line break: the buffer is sent first if the piece
//      does not fit; then a piece under 1024 bytes is buffered, a longer one
//      written directly;
//   3. a piece with a line break: up to its last one taken as in 2, the mark
//      set and the buffer sent; a send that fails is no failure yet (the
//      next piece retries it); either way the rest is taken as in 2, and a
//      send that succeeds clears the mark first;
//   4. EINTR repeats a write, EBADF swallows it.
class ModelChannel {
 public:
  explicit ModelChannel(Sink& sink) : sink_(sink) {}

  int take(std::string_view piece) {
    if (retry_) {
      if (const int error = send()) return error;
      retry_ = false;
    }
    const std::size_t last_break = piece.rfind('\n');
    if (last_break == std::string_view::npos) return take_plain(piece);
    if (const int error = take_plain(piece.substr(0, last_break + 1))) return error;
    retry_ = true;
    if (send() == 0) retry_ = false;
    const std::string_view rest = piece.substr(last_break + 1);
    return rest.empty() ? 0 : take_plain(rest);
  }
  int send() {
    std::size_t sent = 0;
    const int error = write_all(buffer_, sent);
    buffer_.erase(0, sent);
    return error;
  }
  const std::string& buffered() const { return buffer_; }
  bool retry_pending() const { return retry_; }

 private:
  int take_plain(std::string_view piece) {
    if (buffer_.size() + piece.size() > OutputChannel::kCapacity) {
      if (const int error = send()) return error;
    }
    if (piece.size() >= OutputChannel::kCapacity) {
      std::size_t sent = 0;
      return write_all(piece, sent);
    }
    buffer_.append(piece);
    return 0;
  }
  int write_all(std::string_view data, std::size_t& sent) {
    while (sent < data.size()) {
      int error = 0;
      const long n = sink_.write(data.data() + sent, data.size() - sent, error);
      if (n < 0 && error == EINTR) continue;
      if (n < 0 && error == EBADF) {
        sent = data.size();
        return 0;
      }
      if (n < 0) return error;
      if (n == 0) return EIO;
      sent += static_cast<std::size_t>(n);
    }
    return 0;
  }

  Sink& sink_;
  std::string buffer_;
  bool retry_ = false;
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
  ScriptedSink model_sink(data + 1, script_size);
  ModelChannel model(model_sink);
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
    const int error = channel.take(piece);
    FUZZ_CHECK(error == model.take(piece));
    FUZZ_CHECK(channel.buffered() == model.buffered());
    FUZZ_CHECK(channel.retry_pending() == model.retry_pending());
    stopped = error != 0;
  }
  FUZZ_CHECK(channel.send_buffered() == model.send());  // the last send at the end of a run
  FUZZ_CHECK(sink.writes == model_sink.writes);
  FUZZ_CHECK(channel.buffered().size() <= OutputChannel::kCapacity);
  FUZZ_CHECK(is_subsequence(sink.received, handed));
  if (!sink.swallowed) FUZZ_CHECK(handed.starts_with(sink.received));
  if (!sink.failed) FUZZ_CHECK(sink.received == handed);
  return 0;
}
