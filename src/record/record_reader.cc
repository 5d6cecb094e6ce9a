// Reading a record of renames back into exact path bytes. The record is a
// file another program may have changed, cut short or made up: each line
// is read by the rules the writer follows, and anything else is named.

#include "record/record_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "record/parse_quoted.h"
#include "record/record_words.h"

namespace glyphmender {

namespace {

bool skip(std::string_view line, std::size_t& pos, std::string_view text) {
  if (line.substr(pos, text.size()) != text) return false;
  pos += text.size();
  return true;
}

// Whether `line` from `pos` on is a start of `text`, cut short.
bool cut_short_of(std::string_view line, std::size_t pos, std::string_view text) {
  const std::string_view rest = line.substr(pos);
  return rest.size() < text.size() && text.starts_with(rest);
}

std::string_view last_component(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// `path` made absolute against `directory` (absolute itself, with no links
// and no "." or ".." in it): its leading "./" and "../" steps are taken by
// name, the rest joined as it stands.
std::string resolved(std::string_view directory, std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  std::string out(directory);
  for (;;) {
    if (path == "." || path.starts_with("./")) {
      path.remove_prefix(std::min<std::size_t>(2, path.size()));
    } else if (path == ".." || path.starts_with("../")) {
      const std::size_t slash = out.rfind('/');
      out.resize(slash == 0 ? 1 : slash);
      path.remove_prefix(std::min<std::size_t>(3, path.size()));
    } else {
      break;
    }
  }
  if (path.empty()) return out;
  if (!out.ends_with('/')) out += '/';
  return out.append(path);
}

// "2026-12-20T14:03:11.123456789Z" (or, from earlier versions, without
// the fraction) as a time since the epoch.
constexpr std::size_t kTimeLength = 30;
constexpr std::size_t kWholeSecondsLength = 20;
std::optional<FileTime> read_time(std::string_view text) {
  const bool fraction = text.size() == kTimeLength && text[19] == '.';
  if ((text.size() != kWholeSecondsLength && !fraction) || text[4] != '-' || text[7] != '-' ||
      text[10] != 'T' || text[13] != ':' || text[16] != ':' || text.back() != 'Z') {
    return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t digits) -> int {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  std::tm utc = {};
  utc.tm_year = number(0, 4) - 1900;
  utc.tm_mon = number(5, 2) - 1;
  utc.tm_mday = number(8, 2);
  utc.tm_hour = number(11, 2);
  utc.tm_min = number(14, 2);
  utc.tm_sec = number(17, 2);
  const int nanoseconds = fraction ? number(20, 9) : 0;
  if (utc.tm_year < 0 || utc.tm_mon < 0 || utc.tm_mday < 0 || utc.tm_hour < 0 || utc.tm_min < 0 ||
      utc.tm_sec < 0 || nanoseconds < 0) {
    return std::nullopt;
  }
  return FileTime{static_cast<std::int64_t>(timegm(&utc)), static_cast<std::uint32_t>(nanoseconds)};
}

template <class T>
bool read_number(std::string_view text, std::size_t& pos, T& value) {
  const std::size_t start = pos;
  T result = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    const auto digit = static_cast<T>(text[pos] - '0');
    if (result > (static_cast<T>(-1) - digit) / 10) return false;
    result = static_cast<T>(result * 10 + digit);
    ++pos;
  }
  value = result;
  return pos > start;
}

enum class Line { Valid, CutShort, Invalid };

// A header: the run it starts.
Line read_header(std::string_view line, std::size_t pos, RecordedRun& run) {
  bool ran_out = false;
  auto directory = read_quoted(line, pos, &ran_out);
  if (!directory) return ran_out ? Line::CutShort : Line::Invalid;
  if (!directory->starts_with('/') || directory->find('\0') != std::string::npos) {
    return Line::Invalid;
  }
  if (!skip(line, pos, kRecordTime)) {
    return cut_short_of(line, pos, kRecordTime) ? Line::CutShort : Line::Invalid;
  }
  const std::size_t time_end = std::min(line.find(' ', pos), line.size());
  const auto start = read_time(line.substr(pos, time_end - pos));
  if (!start) {
    return time_end == line.size() && line.size() - pos < kTimeLength ? Line::CutShort
                                                                        : Line::Invalid;
  }
  pos = time_end;
  run = {std::move(*directory), std::nullopt, *start};
  if (pos == line.size()) return Line::Valid;  // an earlier version's header
  if (!skip(line, pos, kRecordDirectory)) {
    return cut_short_of(line, pos, kRecordDirectory) ? Line::CutShort : Line::Invalid;
  }
  DirectoryId id;
  if (!read_number(line, pos, id.device) || !skip(line, pos, ":") ||
      !read_number(line, pos, id.inode) || !skip(line, pos, ")")) {
    return pos == line.size() ? Line::CutShort : Line::Invalid;
  }
  run.directory_id = id;
  return pos == line.size() ? Line::Valid : Line::Invalid;
}

// A pair's line: its two paths, and whether it says the rename was made.
Line read_pair(std::string_view line, std::string& old_path, std::string& new_path, bool& made) {
  std::size_t pos = 0;
  made = skip(line, pos, kRecordRenamed);
  if (!made && !skip(line, pos, kRecordFailed)) {
    return cut_short_of(line, 0, kRecordRenamed) || cut_short_of(line, 0, kRecordFailed)
               ? Line::CutShort
               : Line::Invalid;
  }
  bool ran_out = false;
  auto from = read_quoted(line, pos, &ran_out);
  if (!from) return ran_out ? Line::CutShort : Line::Invalid;
  if (!skip(line, pos, kRecordArrow)) {
    return cut_short_of(line, pos, kRecordArrow) ? Line::CutShort : Line::Invalid;
  }
  auto to = read_quoted(line, pos, &ran_out);
  if (!to) return ran_out ? Line::CutShort : Line::Invalid;
  const std::string_view rest = line.substr(pos);
  // A failed pair ends in its error, a rename made in nothing.
  if (made && !rest.empty()) return Line::Invalid;
  if (!made && !rest.starts_with(kRecordError)) {
    return cut_short_of(rest, 0, kRecordError) ? Line::CutShort : Line::Invalid;
  }
  // Each path holds no NUL and ends in a name an entry can have.
  for (const std::string* path : {&*from, &*to}) {
    const std::string_view name = last_component(*path);
    if (path->find('\0') != std::string::npos || name.empty() || name == "." || name == "..") {
      return Line::Invalid;
    }
  }
  old_path = std::move(*from);
  new_path = std::move(*to);
  return Line::Valid;
}

}  // namespace

std::variant<Record, std::size_t> read_record(std::string_view text) {
  Record record;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    // The end of a run's part: the record's end, or another run's header.
    const bool at_end =
        end == text.size() || text.substr(start).starts_with(kRecordHeader) || start >= text.size();
    if (line.empty()) return number;
    Line read = Line::Invalid;
    std::size_t pos = 0;
    if (skip(line, pos, kRecordHeader)) {
      RecordedRun run;
      read = read_header(line, pos, run);
      if (read == Line::Valid) record.runs.push_back(std::move(run));
    } else if (cut_short_of(line, 0, kRecordHeader)) {
      read = Line::CutShort;
    } else if (!record.runs.empty()) {
      std::string old_path;
      std::string new_path;
      bool made = false;
      read = read_pair(line, old_path, new_path, made);
      if (read == Line::Valid && made) {
        const RecordedRun& run = record.runs.back();
        record.renames.push_back({resolved(run.directory, old_path),
                                  resolved(run.directory, new_path), number,
                                  record.runs.size() - 1});
      }
    }
    if (read == Line::CutShort && at_end) {
      record.cut_lines.push_back(number);
      continue;
    }
    if (read != Line::Valid) return number;
  }
  return record;
}

int read_record_file(const std::string& path, const StopToken& stop, std::string& text) {
  text.clear();
  int fd = -1;
  for (;;) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR || stop.requested()) break;
  }
  if (fd < 0) return errno;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  const bool regular = S_ISREG(st.st_mode);
  if (regular && static_cast<std::uint64_t>(st.st_size) > kLargestRecord) {
    ::close(fd);
    return EFBIG;
  }
  char buffer[64 * 1024];
  std::size_t line_start = 0;
  int error = 0;
  for (;;) {
    if (!regular && (error = wait_until_ready(fd, POLLIN, stop)) != 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR && !stop.requested()) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    const std::size_t before = text.size();
    text.append(buffer, static_cast<std::size_t>(n));
    // Lines too long, or too much in all, are refused before they grow.
    for (std::size_t at = text.find('\n', before); at != std::string::npos;
         at = text.find('\n', at + 1)) {
      line_start = at + 1;
    }
    if (text.size() - line_start > kLongestRecordLine || text.size() > kLargestRecord) {
      error = EFBIG;
      break;
    }
    if (stop.requested()) {
      error = EINTR;
      break;
    }
  }
  ::close(fd);
  if (error != 0) text.clear();
  return error;
}

}  // namespace glyphmender
