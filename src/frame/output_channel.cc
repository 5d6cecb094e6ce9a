// The standard-output channel: line buffering with a retry of a failed
// line-end send, direct writes of large pieces, and EBADF swallowed so that a
// closed standard output silently discards the text. A write that would wait
// for a reader gives up once the run has been asked to stop.

#include "frame/output_channel.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace glyphmender {

long FdSink::write(const char* data, std::size_t size, int& error) {
  const ssize_t n = ::write(fd_, data, size);
  if (n < 0) error = errno;
  return n;
}

int FdSink::wait_writable(const StopToken& stop) {
  if (waits_ == Waits::Unknown) {
    struct stat st;
    const bool known = fstat(fd_, &st) == 0;
    const bool null_device =
        known && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
    waits_ = null_device || (known && S_ISREG(st.st_mode)) ? Waits::Never : Waits::WhenFull;
  }
  // Always ready, as a wait would find at once.
  if (waits_ == Waits::Never) return 0;
  return wait_until_ready(fd_, POLLOUT, stop);
}

int OutputChannel::send_all(const char* data, std::size_t size, std::size_t& sent) {
  sent = 0;
  while (sent < size) {
    // Once the run is ending, a reader that takes nothing must not hold it.
    if (const int stopped = sink_.wait_writable(stop_)) return stopped;
    int error = 0;
    const long n = sink_.write(data + sent, size - sent, error);
    if (n < 0) {
      if (error == EINTR && !stop_.requested()) continue;
      // Standard output not open (or not for writing): count it as sent.
      if (error == EBADF) {
        sent = size;
        return 0;
      }
      return error;
    }
    if (n == 0) return EIO;  // a sink that takes nothing would spin forever
    sent += static_cast<std::size_t>(n);
  }
  return 0;
}

int OutputChannel::send_buffered() {
  std::size_t sent = 0;
  const int result = send_all(buffer_, length_, sent);
  // Keep what was not sent, for the next try.
  if (sent != length_) std::memmove(buffer_, buffer_ + sent, length_ - sent);
  length_ -= sent;
  return result;
}

int OutputChannel::take_without_line_break(std::string_view piece) {
  if (length_ + piece.size() > kCapacity) {
    if (const int error = send_buffered()) return error;
  }
  if (piece.size() >= kCapacity) {
    std::size_t sent = 0;
    return send_all(piece.data(), piece.size(), sent);
  }
  std::memcpy(buffer_ + length_, piece.data(), piece.size());
  length_ += piece.size();
  return 0;
}

int OutputChannel::take_within_line(std::string_view piece) {
  if (retry_) {
    if (const int error = send_buffered()) return error;
    retry_ = false;
  }
  return take_without_line_break(piece);
}

int OutputChannel::take(std::string_view piece) {
  if (retry_) {
    if (const int error = send_buffered()) return error;
    retry_ = false;
  }
  // Most pieces hold no line break, or end in one.
  std::size_t last_break = std::string_view::npos;
  if (!piece.empty() && piece.back() == '\n') {
    last_break = piece.size() - 1;
  } else if (std::memchr(piece.data(), '\n', piece.size()) != nullptr) {
    last_break = piece.rfind('\n');
  }
  if (last_break == std::string_view::npos) {
    return take_without_line_break(piece);
  }
  if (const int error = take_without_line_break(piece.substr(0, last_break + 1))) {
    return error;
  }
  // The line end is taken even if its send fails: that failure surfaces with
  // the next piece, which retries the send first. The text after the line
  // end is kept behind it either way, so a retry that succeeds loses nothing.
  const std::string_view rest = piece.substr(last_break + 1);
  retry_ = true;
  if (send_buffered() == 0) retry_ = false;
  return rest.empty() ? 0 : take_without_line_break(rest);
}

}  // namespace glyphmender
