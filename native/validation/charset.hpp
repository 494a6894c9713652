#pragma once
// The printer character set setting of the receipt printer and the kitchen device.
#include <optional>
#include <string>

#include "hardware/charset.hpp"
#include "util/result.hpp"

namespace halvo_pos::validation::charset {

// Absent or "utf8" gives null (no code page); a known page name gives its
// entry; anything else fails, naming the accepted values.
Result<const hardware::charset::CodePage*> validate_charset(const std::optional<std::string>& name);

}  // namespace halvo_pos::validation::charset
