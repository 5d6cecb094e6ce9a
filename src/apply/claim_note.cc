// The words of a claim note. A journal is a file of the run's own, but one
// a later run reads: every number is checked against its range and every
// field against what a real note can hold.

#include "apply/claim_note.h"

#include <limits>
#include <type_traits>

namespace glyphmender {

namespace {

// Reads decimal digits into `value`, none past the type's range.
template <class T>
bool read_number(std::string_view text, std::size_t& pos, T& value) {
  using U = std::make_unsigned_t<T>;
  constexpr U kMax = static_cast<U>(std::numeric_limits<T>::max());
  U result = 0;
  const std::size_t start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    const auto digit = static_cast<U>(text[pos] - '0');
    if (result > (kMax - digit) / 10) return false;
    result = static_cast<U>(result * 10 + digit);
    ++pos;
  }
  if (pos == start || pos - start > 1 + std::numeric_limits<U>::digits10) return false;
  value = static_cast<T>(result);
  return true;
}

bool skip(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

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
  if (!skip(text, pos, 'P') || !read_number(text, pos, note.time) || !skip(text, pos, ' ') ||
      !read_number(text, pos, note.device) || !skip(text, pos, ' ') ||
      !read_number(text, pos, note.mark) || !skip(text, pos, '\n')) {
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
