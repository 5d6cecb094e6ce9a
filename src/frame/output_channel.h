#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "frame/interrupt.h"

namespace glyphmender {

// Where the channel's bytes go. `write` behaves like POSIX write: it returns
// how many bytes it took, or -1 with the error number stored in `error`.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual long write(const char* data, std::size_t size, int& error) = 0;
  // Waits until a write can go through without waiting for a reader, or
  // until `stop` says the run is ending: 0, or EINTR.
  virtual int wait_writable(const StopToken& stop) { return stop.requested() ? EINTR : 0; }
};

// A sink writing to a file descriptor. A write to a regular file or to
// /dev/null never waits for a reader, so no readiness is asked before it:
// that is decided once, at the first write.
class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  long write(const char* data, std::size_t size, int& error) override;
  int wait_writable(const StopToken& stop) override;

 private:
  enum class Waits : unsigned char { Unknown, Never, WhenFull };
  int fd_;
  Waits waits_ = Waits::Unknown;
};

// The line-buffered stream every message goes through: a 1024-byte buffer
// sent at each line end. A send that fails at a line end is not reported at
// once; the text stays buffered and the next piece retries it first. The
// channel only buffers and sends: a piece that `print` cannot take is
// noted, nothing is printed after it, and what that means for the run is
// decided by the phases, which ask failed() and end.
class OutputChannel {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // An interrupted write is repeated unless `stop` says the run is ending:
  // a write blocked on a full pipe then fails with EINTR.
  explicit OutputChannel(Sink& sink, const StopToken& stop = no_stop())
      : sink_(sink), stop_(stop) {}
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;

  // Takes the next piece of a message. Returns 0, or the error number of the
  // send or write that failed, in which case the piece may be partly taken.
  int take(std::string_view piece);

  // Sends everything buffered. Returns 0 or the error number; what could not
  // be sent stays buffered.
  int send_buffered();

  // Takes a piece as `take` does; once one fails, the message stops there:
  // this piece and every later one is dropped, and failure() says why.
  void print(std::string_view piece) {
    if (failure_ == 0) failure_ = take(piece);
  }
  // The same for a piece that holds no line break, as a quoted text never
  // does: taken with no look for one.
  void print_within_line(std::string_view piece) {
    if (failure_ == 0) failure_ = take_within_line(piece);
  }
  bool failed() const { return failure_ != 0; }
  // The error of the piece that failed, or 0.
  int failure() const { return failure_; }

  std::string_view buffered() const { return {buffer_, length_}; }
  bool retry_pending() const { return retry_; }

 private:
  int take_without_line_break(std::string_view piece);
  int take_within_line(std::string_view piece);
  int send_all(const char* data, std::size_t size, std::size_t& sent);

  Sink& sink_;
  const StopToken& stop_;
  int failure_ = 0;
  char buffer_[kCapacity];
  std::size_t length_ = 0;
  bool retry_ = false;
};

}  // namespace glyphmender
