// Every mangled picture suffix, undone from the end of a name: the tails
// are rows of one table (rule_tables.h), read here from the name's end
// backwards, and the rule is repeated until the name no longer changes.

#include "rewrite/picture_suffix.h"

#include <optional>

#include "base/ascii.h"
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

// The length of the size `name` ends in: a size word, in any letter case,
// or WIDTHxHEIGHT; 0 for none.
std::size_t size_at_end(std::string_view name) {
  for (const std::string_view word : rules::kSizeWords) {
    if (ends_with_any_case(name, word)) return word.size();
  }
  return dimensions_at_end(name);
}

bool is_size(std::string_view text) { return !text.empty() && size_at_end(text) == text.size(); }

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

bool is_picture_format(std::string_view text) {
  for (const std::string_view ext : rules::kPictureExtensions) {
    if (text.size() == ext.size() && ends_with_any_case(text, ext)) return true;
  }
  return false;
}

// Whether two texts are the same but for the letter case of ASCII letters.
bool same_but_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The name without a separator and a size after its extension: "a.jpg:orig"
// -> "a.jpg".
std::optional<std::string_view> without_size_tail(std::string_view name) {
  const std::size_t size = size_at_end(name);
  if (size == 0) return std::nullopt;
  const std::string_view before_size = name.substr(0, name.size() - size);
  for (const rules::TailForm& form : rules::kTailForms) {
    if (form.rest != rules::TailRest::Size || !before_size.ends_with(form.start)) continue;
    const std::string_view kept = before_size.substr(0, before_size.size() - form.start.size());
    if (extension_at_end(kept) != 0) return kept;
  }
  return std::nullopt;
}

// Whether `pairs` are "KEY=VALUE" pairs joined by "&", one of them a known
// key, each known key with a value it can have; `format` gets the format's.
bool is_query(std::string_view pairs, std::optional<std::string_view>& format) {
  bool known = false;
  for (;;) {
    const std::size_t end = std::min(pairs.find(rules::kQueryJoin), pairs.size());
    const std::string_view pair = pairs.substr(0, end);
    const std::size_t equals = pair.find(rules::kQueryEquals);
    if (equals == 0 || equals == std::string_view::npos) return false;
    const std::string_view key = pair.substr(0, equals);
    const std::string_view value = pair.substr(equals + 1);
    if (key == rules::kQueryName) {
      if (!is_size(value)) return false;
      known = true;
    } else if (key == rules::kQueryFormat) {
      if (!is_picture_format(value)) return false;
      format = value;
      known = true;
    }
    if (end == pairs.size()) return known;
    pairs.remove_prefix(end + 1);
  }
}

// The name without a query at its end, its format (if it names one) made
// its extension: "a.jpg?name=orig&tag=1" -> "a.jpg", "a?name=orig&format=png"
// -> "a.png". Nothing unless what follows the last query mark is a query.
std::optional<std::string> without_query(std::string_view name) {
  for (const rules::TailForm& form : rules::kTailForms) {
    if (form.rest != rules::TailRest::Query) continue;
    const std::size_t mark = name.rfind(form.start);
    if (mark == std::string_view::npos) continue;
    std::optional<std::string_view> format;
    if (!is_query(name.substr(mark + form.start.size()), format)) continue;
    std::string_view base = name.substr(0, mark);
    if (!format) {
      if (extension_at_end(base) == 0) continue;
      return std::string(base);
    }
    base.remove_suffix(extension_at_end(base));
    if (base.empty()) continue;
    return std::string(base).append(".").append(*format);
  }
  return std::nullopt;
}

// A size word's tail inside a doubled extension: "a.png:large.png" ->
// "a.png", "a.jpeg_orig.jpg" -> "a.jpeg.jpg", which a doubled extension's
// fix then undoes; two extensions that no fix makes one are left alone, and
// so is WIDTHxHEIGHT there, which no save was seen to hold.
std::optional<std::string> without_inner_size_tail(std::string_view name) {
  const std::size_t outer = extension_at_end(name);
  if (outer == 0) return std::nullopt;
  const std::string_view inner = name.substr(0, name.size() - outer);
  if (inner.empty() || is_digit(inner.back())) return std::nullopt;
  const auto kept = without_size_tail(inner);
  if (!kept) return std::nullopt;
  const std::string_view first = kept->substr(kept->size() - extension_at_end(*kept));
  const std::string_view second = name.substr(name.size() - outer);
  if (same_but_case(first, second)) return std::string(*kept);
  const std::string doubled = std::string(first).append(second);
  for (const rules::Substitution& s : rules::kExtensionFixes) {
    if (doubled == s.pattern) return std::string(*kept).append(second);
  }
  return std::nullopt;
}

// The length of a browser's counter, " (N)", that `name` ends in; 0 for none.
std::size_t counter_at_end(std::string_view name) {
  if (!name.ends_with(')')) return 0;
  std::size_t at = name.size() - 1;
  while (at > 0 && is_digit(name[at - 1])) --at;
  const std::size_t digits = name.size() - 1 - at;
  if (digits == 0 || at < 2 || name.substr(at - 2, 2) != " (") return 0;
  return digits + 3;
}

// The length of the counters `name` ends in, one after another ("a (1) (2)").
std::size_t counters_at_end(std::string_view name) {
  std::size_t length = 0;
  while (const std::size_t one = counter_at_end(name.substr(0, name.size() - length))) {
    length += one;
  }
  return length;
}

// Whether the name holds a mark a query starts with.
bool holds_query_mark(std::string_view name) {
  for (const rules::TailForm& form : rules::kTailForms) {
    if (form.rest == rules::TailRest::Query && name.find(form.start) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// The name with one mangled tail dropped, or nothing when it ends in none.
std::optional<std::string> drop_mangled_tail(std::string_view name) {
  // Most names a fix looks at end in nothing more to drop, as a look at
  // their end tells.
  const bool query = holds_query_mark(name);
  if (!query && !may_need_tail_fix(name)) return std::nullopt;
  if (const auto kept = without_size_tail(name)) return std::string(*kept);
  if (query) {
    if (auto kept = without_query(name)) return kept;
  }
  return without_inner_size_tail(name);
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

bool picture_suffix::size_before_extension(std::string_view name) {
  return without_inner_size_tail(name).has_value();
}

bool picture_suffix::counted_tail(std::string_view name) {
  const std::size_t counters = counters_at_end(name);
  if (counters == 0) return false;
  const std::string_view rest = name.substr(0, name.size() - counters);
  return fix_before_counters(rest) != rest;
}

bool picture_suffix::ends_in_dimensions(std::string_view name) {
  return !name.empty() && is_digit(name.back()) && dimensions_at_end(name) != 0;
}

std::string fix_all_extensions(std::string_view name) {
  // A browser's counters after a mangled suffix move before the extension
  // the fixes leave: "a.jpg_large (1)" -> "a (1).jpg". They are taken off
  // all at once: a name that ends in many is not fixed once for each.
  if (const std::size_t counters = counters_at_end(name); counters != 0) {
    const std::string_view rest = name.substr(0, name.size() - counters);
    std::string fixed = picture_suffix::fix_before_counters(rest);
    if (fixed != rest) {
      fixed.insert(fixed.size() - extension_at_end(fixed), name.substr(rest.size()));
      return fixed;
    }
  }
  return picture_suffix::fix_before_counters(name);
}

std::string picture_suffix::fix_before_counters(std::string_view name) {
  std::string out = fix_extensions(name);
  // Until nothing changes: each step makes the name shorter.
  for (bool changed = true; changed;) {
    changed = false;
    if (auto dropped = drop_mangled_tail(out)) {
      out = std::move(*dropped);
      changed = true;
    }
    // A doubled extension holds two dots: most names have one at most.
    const std::size_t dot = out.find('.');
    if (dot == std::string::npos || out.find('.', dot + 1) == std::string::npos) continue;
    for (const rules::Substitution& s : rules::kExtensionFixes) {
      if (!is_double_extension(s) || out.find(s.pattern) == std::string::npos) continue;
      replace_all_in(out, s.pattern, s.replacement);
      changed = true;
    }
  }
  return out;
}

}  // namespace glyphmender
