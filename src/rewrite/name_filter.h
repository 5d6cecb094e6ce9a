#pragma once

#include <string_view>

#include "rewrite/name_rules.h"

namespace glyphmender {

// False when no rule can change the name: it holds no member of the set,
// with extension fixing on no start of an extension pattern (".jpg"
// followed by ":", "_" or ".", or ".jpeg."), and for the Windows set
// neither a trailing dot or space nor a device name. One scan, no copy.
bool may_rewrite(std::string_view name, const NameRules& rules);

}  // namespace glyphmender
