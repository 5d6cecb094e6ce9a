#pragma once

#include <string_view>

#include "rewrite/name_rules.h"

namespace glyphmender {

// False when no rule can change the name: it holds no member of the set,
// with extension fixing on no start of an extension pattern (".jpg"
// followed by ":", "_" or ".", or ".jpeg."), and for the Windows set
// neither a trailing dot or space nor a device name. One scan, no copy.
bool may_rewrite(std::string_view name, const NameRules& rules);

// The same test made for one set of rules, chosen once for many names:
// name_filter(rules)(name) == may_rewrite(name, rules).
using NameFilter = bool (*)(std::string_view name);
NameFilter name_filter(const NameRules& rules);

}  // namespace glyphmender
