// The words of a claim note. A journal is a file of the run's own, but one
// a later run reads: every number is checked against its range and every
// field against what a real note can hold.

#include "apply/claim_note.h"

#include "base/decimal.h"

namespace glyphmender {

std::string render_claim_note(const ClaimNote& note) {
  std::string text = "P";
  text.append(std::to_string(note.time)).append(" ");
  text.append(std::to_string(note.device)).append(" ");
  text.append(std::to_string(note.mark)).append("\n");
  text.append(note.directory);
  text += '\0';
  text.append(note.name);
  text += '\0';
  return text;
}

std::optional<ClaimNote> parse_claim_note(std::string_view text) {
  ClaimNote note;
  std::size_t pos = 0;
  if (!skip_text(text, pos, "P") || !read_decimal(text, pos, note.time) ||
      !skip_text(text, pos, " ") || !read_decimal(text, pos, note.device) ||
      !skip_text(text, pos, " ") || !read_decimal(text, pos, note.mark) ||
      !skip_text(text, pos, "\n")) {
    return std::nullopt;
  }
  const std::size_t directory_end = text.find('\0', pos);
  if (directory_end == std::string_view::npos) return std::nullopt;
  const std::size_t name_end = text.find('\0', directory_end + 1);
  if (name_end == std::string_view::npos) return std::nullopt;
  note.directory = text.substr(pos, directory_end - pos);
  note.name = text.substr(directory_end + 1, name_end - directory_end - 1);
  if (!note.directory.starts_with('/') || note.name.empty() ||
      note.name.find('/') != std::string::npos || note.name == "." || note.name == "..") {
    return std::nullopt;
  }
  return note;
}

}  // namespace glyphmender
