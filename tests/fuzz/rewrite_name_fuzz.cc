// rewrite_name never adds a "/", never empties a name, and keeps valid UTF-8
// valid, for every combination of settings.

#include <cstdint>
#include <string>

#include "base/utf8.h"
#include "fuzz/fuzz_check.h"
#include "rewrite/rewrite_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glyphmender;
  if (size == 0) return 0;
  const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
  NameRules settings;
  settings.extensions = data[0] & 1;
  settings.charset = (data[0] & 16)  ? CharacterSet::Windows
                     : (data[0] & 2) ? CharacterSet::Full
                                     : CharacterSet::Minimal;
  settings.use_replacement_char = data[0] & 4;
  settings.all_extensions = data[0] & 8;
  if (settings.all_extensions) settings.extensions = true;

  const std::string out = rewrite_name(name, settings);
  FUZZ_CHECK(out.find('/') == std::string::npos || name.find('/') != std::string::npos);
  FUZZ_CHECK(name.empty() || !out.empty());
  FUZZ_CHECK(!is_valid_utf8(name) || is_valid_utf8(out));
  // The quick test never hides a change.
  FUZZ_CHECK(may_rewrite(name, settings) || out == name);
  // -E makes no name longer: it only drops what it fixes.
  if (settings.all_extensions) FUZZ_CHECK(fix_all_extensions(name).size() <= name.size());
  // Every set replaces "/", so no separator survives.
  FUZZ_CHECK(out.find('/') == std::string::npos);
  return 0;
}
