// The record reader on any bytes: no crash, and what it reads is what a
// record can say: absolute paths without a NUL, each ending in a name, and
// lines it names within the text.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "record/record_reader.h"

using namespace glyphmender;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = read_record(text);
  const std::size_t lines =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (const auto* line = std::get_if<std::size_t>(&read)) {
    FUZZ_CHECK(*line >= 1 && *line <= lines);
    return 0;
  }
  const Record& record = std::get<Record>(read);
  for (std::size_t i = 0; i < record.size(); ++i) {
    const RecordedRename rename = record[i];
    for (const std::string& path : {rename.old_path(), rename.new_path()}) {
      FUZZ_CHECK(path.starts_with('/'));
      FUZZ_CHECK(path.find('\0') == std::string::npos);
      FUZZ_CHECK(!path.ends_with('/'));
    }
    FUZZ_CHECK(rename.old_directory.ends_with('/') && rename.new_directory.ends_with('/'));
    FUZZ_CHECK(rename.run < record.runs.size());
  }
  for (const std::size_t line : record.cut_lines) FUZZ_CHECK(line >= 1 && line <= lines);
  return 0;
}
