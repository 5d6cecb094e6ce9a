// Every mangled picture suffix, undone from the end of a name: the tails
// are rows of one table (rule_tables.h), read here from the name's end
// backwards, and the rule is repeated until the name no longer changes.

#include "rewrite/picture_suffix.h"

#include <optional>

#include "rewrite/ascii.h"
#include "rewrite/rewrite_name.h"

namespace glyphmender {

namespace {

// Whether `text` ends in `lower` (lower-case ASCII), in any letter case.
bool ends_with_any_case(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size()) return false;
  const std::string_view end = text.substr(text.size() - lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (ascii_lower(end[i]) != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the WIDTHxHEIGHT, up to five digits each, that `name`
// ends in; 0 for none.
std::size_t dimensions_at_end(std::string_view name) {
  const auto digits_before = [&](std::size_t end) {
    std::size_t start = end;
    while (start > 0 && end - start < 6 && is_digit(name[start - 1])) --start;
    return end - start;
  };
  const std::size_t height = digits_before(name.size());
  if (height == 0 || height > 5 || name.size() == height || name[name.size() - height - 1] != 'x') {
    return 0;
  }
  const std::size_t width = digits_before(name.size() - height - 1);
  return width == 0 || width > 5 ? 0 : width + 1 + height;
}

// The length of the size `name` ends in: a size word, or WIDTHxHEIGHT; 0
// for none.
std::size_t size_at_end(std::string_view name) {
  for (const std::string_view word : rules::kSizeWords) {
    if (name.ends_with(word)) return word.size();
  }
  return dimensions_at_end(name);
}

// The length of the picture extension `text` ends in, its dot included
// (".JPG"); 0 for none.
std::size_t extension_at_end(std::string_view text) {
  for (const std::string_view ext : rules::kPictureExtensions) {
    if (text.size() > ext.size() && text[text.size() - ext.size() - 1] == '.' &&
        ends_with_any_case(text, ext)) {
      return ext.size() + 1;
    }
  }
  return 0;
}

// The name with one mangled tail dropped, or nothing when it ends in none.
std::optional<std::string> drop_mangled_tail(std::string_view name) {
  const std::size_t size = size_at_end(name);
  if (size == 0) return std::nullopt;
  const std::string_view before_size = name.substr(0, name.size() - size);
  for (const rules::TailForm& form : rules::kTailForms) {
    if (form.rest == rules::TailRest::Size) {
      // "a.jpg" ":" "large"
      if (!before_size.ends_with(form.start)) continue;
      const std::string_view kept = before_size.substr(0, before_size.size() - form.start.size());
      if (extension_at_end(kept) != 0) return std::string(kept);
      continue;
    }
    // "a" "?format=" "png" "&name=" "orig": the format names the extension.
    if (!before_size.ends_with(rules::kQueryNameAfterFormat)) continue;
    const std::string_view through_format =
        before_size.substr(0, before_size.size() - rules::kQueryNameAfterFormat.size());
    for (const std::string_view format : rules::kPictureExtensions) {
      if (!ends_with_any_case(through_format, format)) continue;
      const std::string_view before_format =
          through_format.substr(0, through_format.size() - format.size());
      if (!before_format.ends_with(form.start)) continue;
      std::string_view base = before_format.substr(0, before_format.size() - form.start.size());
      base.remove_suffix(extension_at_end(base));
      if (base.empty()) continue;
      std::string out(base);
      out += '.';
      out.append(through_format.substr(through_format.size() - format.size()));
      return out;
    }
  }
  return std::nullopt;
}

// The rows of the extension fixes that undo a doubled extension.
constexpr bool is_double_extension(const rules::Substitution& s) {
  return s.pattern.find('.', 1) != std::string_view::npos;
}

}  // namespace

// A name that ends in a digit ends in no size word.
constexpr bool no_size_word_ends_in_a_digit() {
  for (const std::string_view word : rules::kSizeWords) {
    if (word.back() >= '0' && word.back() <= '9') return false;
  }
  return true;
}
static_assert(no_size_word_ends_in_a_digit());

bool picture_suffix::ends_in_dimensions(std::string_view name) {
  return !name.empty() && is_digit(name.back()) && dimensions_at_end(name) != 0;
}

std::string fix_all_extensions(std::string_view name) {
  std::string out = fix_extensions(name);
  // Until nothing changes: each step makes the name shorter.
  for (bool changed = true; changed;) {
    changed = false;
    if (auto dropped = drop_mangled_tail(out)) {
      out = std::move(*dropped);
      changed = true;
    }
    for (const rules::Substitution& s : rules::kExtensionFixes) {
      if (!is_double_extension(s) || out.find(s.pattern) == std::string::npos) continue;
      out = replace_all(out, s.pattern, s.replacement);
      changed = true;
    }
  }
  return out;
}

}  // namespace glyphmender
