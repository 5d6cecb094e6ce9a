// Any path bytes a run can rename, written as a record's lines and read
// back, are the same bytes: the writer and the reader agree exactly.

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "record/record_reader.h"
#include "record/record_writer.h"

using namespace glyphmender;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input: old path, NUL, new path, NUL, ...; each pair made relative
  // or absolute as it comes, each ending in a name.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string text = record_header("/base/dir", {1, 2}, {1797776591, 5});
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t at = 0; at < input.size();) {
    std::size_t end = input.find('\0', at);
    if (end == std::string_view::npos) end = input.size();
    // A name at the end, and no leading "./" or "../" step, which the
    // reader takes by name against the run's directory.
    std::string path = "/";
    path.append(input.substr(at, end - at)).append("/n");
    at = end + 1;
    if (pairs.empty() || !pairs.back().second.empty()) {
      pairs.emplace_back(path, "");
    } else {
      pairs.back().second = path;
    }
  }
  if (!pairs.empty() && pairs.back().second.empty()) pairs.back().second = "/n";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    append_record_line(text, pairs[i].first, pairs[i].second, i % 3 == 2 ? EEXIST : 0);
  }
  const auto read = read_record(text);
  FUZZ_CHECK(std::holds_alternative<Record>(read));
  const Record& record = std::get<Record>(read);
  std::size_t made = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i % 3 == 2) continue;
    FUZZ_CHECK(made < record.size());
    FUZZ_CHECK(record[made].old_path() == pairs[i].first);
    FUZZ_CHECK(record[made].new_path() == pairs[i].second);
    ++made;
  }
  FUZZ_CHECK(made == record.size());
  FUZZ_CHECK(record.cut_lines.empty());
  return 0;
}
