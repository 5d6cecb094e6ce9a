#pragma once

#include <cstddef>
#include <string_view>

namespace glyphmender {

// Where the channel's bytes go. `write` behaves like POSIX write: it returns
// how many bytes it took, or -1 with the error number stored in `error`.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual long write(const char* data, std::size_t size, int& error) = 0;
};

// A sink writing to a file descriptor.
class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  long write(const char* data, std::size_t size, int& error) override;

 private:
  int fd_;
};

// The line-buffered stream every message goes through: a 1024-byte buffer
// sent at each line end. A send that fails at a line end is not reported at
// once; the text stays buffered and the next piece retries it first.
class OutputChannel {
 public:
  static constexpr std::size_t kCapacity = 1024;

  explicit OutputChannel(Sink& sink) : sink_(sink) {}
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;

  // Takes the next piece of a message. Returns 0, or the error number of the
  // send or write that failed, in which case the piece may be partly taken.
  int take(std::string_view piece);

  // Sends everything buffered. Returns 0 or the error number; what could not
  // be sent stays buffered.
  int send_buffered();

  // Takes a piece as `take` does; a piece that cannot be taken ends the run
  // with the fatal stop "failed printing to stdout".
  void print(std::string_view piece);

  std::string_view buffered() const { return {buffer_, length_}; }
  bool retry_pending() const { return retry_; }

 private:
  int take_without_line_break(std::string_view piece);
  int write_all(const char* data, std::size_t size, std::size_t& sent);

  Sink& sink_;
  char buffer_[kCapacity];
  std::size_t length_ = 0;
  bool retry_ = false;
};

// The channel on standard output that the whole program prints through.
OutputChannel& standard_output();

}  // namespace glyphmender
