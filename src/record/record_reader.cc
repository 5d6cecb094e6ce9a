// Reading a record of renames back into exact path bytes. The record is a
// file another program may have changed, cut short or made up: each line
// is read by the rules the writer follows, and anything else is named.

#include "record/record_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "base/decimal.h"
#include "base/quoted.h"
#include "record/record_words.h"

namespace glyphmender {

namespace {

// Whether `line` from `pos` on is a start of `text`, cut short.
bool cut_short_of(std::string_view line, std::size_t pos, std::string_view text) {
  const std::string_view rest = line.substr(pos);
  return rest.size() < text.size() && text.starts_with(rest);
}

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

// Where the last "/" of an absolute path ends: its directory before, its
// name after.
std::size_t name_start(std::string_view path) { return path.rfind('/') + 1; }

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

enum class Line { Valid, CutShort, Invalid };

// A header: the run it starts.
Line read_header(std::string_view line, std::size_t pos, RecordedRun& run) {
  bool ran_out = false;
  auto directory = read_quoted(line, pos, &ran_out);
  if (!directory) return ran_out ? Line::CutShort : Line::Invalid;
  if (!directory->starts_with('/') || directory->find('\0') != std::string::npos) {
    return Line::Invalid;
  }
  if (!skip_text(line, pos, kRecordTime)) {
    return cut_short_of(line, pos, kRecordTime) ? Line::CutShort : Line::Invalid;
  }
  const std::size_t time_end = std::min(line.find(' ', pos), line.size());
  const auto start = read_time(line.substr(pos, time_end - pos));
  if (!start) {
    return time_end == line.size() && line.size() - pos < kTimeLength ? Line::CutShort
                                                                      : Line::Invalid;
  }
  pos = time_end;
  run = {std::move(*directory), *start};
  if (pos == line.size()) return Line::Valid;  // an earlier version's header
  if (!skip_text(line, pos, kRecordDirectory)) {
    return cut_short_of(line, pos, kRecordDirectory) ? Line::CutShort : Line::Invalid;
  }
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  if (!read_decimal(line, pos, device) || !skip_text(line, pos, ":") ||
      !read_decimal(line, pos, inode) || !skip_text(line, pos, ")")) {
    return pos == line.size() ? Line::CutShort : Line::Invalid;
  }
  return pos == line.size() ? Line::Valid : Line::Invalid;
}

// A pair's line: its two paths, and whether it says the rename was made.
Line read_pair(std::string_view line, std::string& old_path, std::string& new_path, bool& made) {
  std::size_t pos = 0;
  made = skip_text(line, pos, kRecordRenamed);
  if (!made && !skip_text(line, pos, kRecordFailed)) {
    return cut_short_of(line, 0, kRecordRenamed) || cut_short_of(line, 0, kRecordFailed)
               ? Line::CutShort
               : Line::Invalid;
  }
  bool ran_out = false;
  auto from = read_quoted(line, pos, &ran_out);
  if (!from) return ran_out ? Line::CutShort : Line::Invalid;
  if (!skip_text(line, pos, kRecordArrow)) {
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
    const std::string_view name = std::string_view(*path).substr(name_start(*path));
    if (path->find('\0') != std::string::npos || name.empty() || name == "." || name == "..") {
      return Line::Invalid;
    }
  }
  old_path = std::move(*from);
  new_path = std::move(*to);
  return Line::Valid;
}

}  // namespace

std::uint32_t Record::directory_of(std::string_view directory) {
  // The renames of one directory come one after another.
  for (std::size_t back = 0; back < 2 && back < directories_.size(); ++back) {
    const std::size_t i = directories_.size() - 1 - back;
    if (directories_[i] == directory) return static_cast<std::uint32_t>(i);
  }
  directories_.push_back(text_.keep(directory));
  return static_cast<std::uint32_t>(directories_.size() - 1);
}

bool Record::add(std::string_view old_path, std::string_view new_path, std::size_t run) {
  const std::size_t old_start = name_start(old_path);
  const std::size_t new_start = name_start(new_path);
  const std::string_view old_name = old_path.substr(old_start);
  const std::string_view new_name = new_path.substr(new_start);
  if (old_name.size() > UINT16_MAX || new_name.size() > UINT16_MAX) return false;
  Rename rename;
  rename.old_directory = directory_of(old_path.substr(0, old_start));
  rename.new_directory = directory_of(new_path.substr(0, new_start));
  char* names = text_.store(old_name.size() + new_name.size());
  std::copy(old_name.begin(), old_name.end(), names);
  std::copy(new_name.begin(), new_name.end(), names + old_name.size());
  rename.names = names;
  rename.old_length = static_cast<std::uint16_t>(old_name.size());
  rename.new_length = static_cast<std::uint16_t>(new_name.size());
  rename.run = static_cast<std::uint32_t>(run);
  renames_.push_back(rename);
  return true;
}

RecordedRename Record::operator[](std::size_t i) const {
  const Rename& r = renames_[i];
  return {directories_[r.old_directory], std::string_view(r.names, r.old_length),
          directories_[r.new_directory], std::string_view(r.names + r.old_length, r.new_length),
          r.run};
}

bool RecordReader::take_line(std::string_view line) {
  const std::size_t number = ++number_;
  // A line cut short ends its run's part only where another run's header
  // follows it.
  if (cut_) {
    if (!line.starts_with(kRecordHeader)) {
      bad_line_ = *cut_;
      return false;
    }
    record_.cut_lines.push_back(*cut_);
    cut_.reset();
  }
  if (line.empty()) {
    bad_line_ = number;
    return false;
  }
  Line read = Line::Invalid;
  std::size_t pos = 0;
  if (skip_text(line, pos, kRecordHeader)) {
    RecordedRun run;
    read = read_header(line, pos, run);
    if (read == Line::Valid) record_.runs.push_back(std::move(run));
  } else if (cut_short_of(line, 0, kRecordHeader)) {
    read = Line::CutShort;
  } else if (!record_.runs.empty()) {
    std::string old_path;
    std::string new_path;
    bool made = false;
    read = read_pair(line, old_path, new_path, made);
    if (read == Line::Valid && made) {
      const RecordedRun& run = record_.runs.back();
      if (!record_.add(resolved(run.directory, old_path), resolved(run.directory, new_path),
                       record_.runs.size() - 1)) {
        read = Line::Invalid;
      }
    }
  }
  if (read == Line::CutShort) {
    cut_ = number;
    return true;
  }
  if (read != Line::Valid) {
    bad_line_ = number;
    return false;
  }
  return true;
}

bool RecordReader::feed(std::string_view bytes) {
  if (bad_line_ != 0) return false;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(bytes);
      longest_line_ = std::max(longest_line_, partial_.size());
      return true;
    }
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    if (!partial_.empty()) {
      partial_.append(line);
      line = partial_;
    }
    longest_line_ = std::max(longest_line_, line.size());
    const bool taken = take_line(line);
    partial_.clear();
    if (!taken) return false;
  }
  return true;
}

std::variant<Record, std::size_t> RecordReader::finish() {
  // The last line, when no line break ends it.
  if (bad_line_ == 0 && !partial_.empty()) {
    const std::string line = std::move(partial_);
    partial_.clear();
    take_line(line);
  }
  if (bad_line_ != 0) return bad_line_;
  if (cut_) record_.cut_lines.push_back(*cut_);
  cut_.reset();
  return std::move(record_);
}

std::variant<Record, std::size_t> read_record(std::string_view text) {
  RecordReader reader;
  reader.feed(text);
  return reader.finish();
}

int read_record_file(const std::string& path, const StopToken& stop,
                     std::variant<Record, std::size_t>& read, SystemCalls& sys) {
  int fd = -1;
  if (const int error = sys.open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC, fd)) {
    return error;
  }
  NameStatus status;
  if (const int error = sys.fstat(fd, status)) {
    sys.close(fd);
    return error;
  }
  const bool regular = status.kind == NameStatus::Kind::Regular;
  if (regular && status.size > kLargestRecord) {
    sys.close(fd);
    return EFBIG;
  }
  RecordReader reader;
  char buffer[64 * 1024];
  std::uint64_t total = 0;
  int error = 0;
  for (;;) {
    if (!regular && (error = wait_until_ready(fd, POLLIN, stop)) != 0) break;
    std::size_t n = 0;
    if ((error = sys.read(fd, buffer, sizeof buffer, n)) != 0 || n == 0) break;
    total += n;
    // A line that is no record's ends the reading there.
    if (!reader.feed(std::string_view(buffer, n))) break;
    // Lines too long, or too much in all, are refused before they grow.
    if (reader.longest_line() > kLongestRecordLine || total > kLargestRecord) {
      error = EFBIG;
      break;
    }
    if (stop.requested()) {
      error = EINTR;
      break;
    }
  }
  sys.close(fd);
  if (error == 0) read = reader.finish();
  return error;
}

}  // namespace glyphmender
