// Claim notes: any bytes a journal may hold are read without a crash or an
// overflow, and a note read back is what was written, for any path and
// name bytes a note can hold.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "apply/claim_note.h"
#include "fuzz/fuzz_check.h"

using namespace glyphmender;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Whatever a journal holds: a note read from it writes out as itself.
  if (const auto note = parse_claim_note(text)) {
    const auto again = parse_claim_note(render_claim_note(*note));
    FUZZ_CHECK(again && again->directory == note->directory && again->name == note->name &&
               again->time == note->time && again->mark == note->mark &&
               again->device == note->device);
  }
  // A note made of the input's bytes reads back exactly.
  if (size < 16) return 0;
  ClaimNote note;
  std::memcpy(&note.time, data, 8);
  std::memcpy(&note.mark, data + 8, 8);
  note.mark &= INT64_MAX;
  note.time &= INT64_MAX;
  const std::string_view rest = text.substr(16);
  const std::size_t split = rest.find('\0');
  note.directory.assign("/").append(rest.substr(0, split));
  note.name = split == std::string_view::npos ? "n" : std::string(rest.substr(split + 1));
  if (note.directory.find('\0') != std::string::npos || note.name.empty() ||
      note.name.find('\0') != std::string::npos || note.name.find('/') != std::string::npos ||
      note.name == "." || note.name == "..") {
    return 0;
  }
  const auto read = parse_claim_note(render_claim_note(note));
  FUZZ_CHECK(read && read->directory == note.directory && read->name == note.name &&
             read->time == note.time && read->mark == note.mark);
  return 0;
}
