/*
 * Maps an optional printer charset name to a hardware::charset entry, with null for an absent name
 * or kUtf8.
 */
#include "validation/charset.hpp"

#include "util/fmt.hpp"

namespace halvo_pos::validation::charset {

Result<const hardware::charset::CodePage*> validate_charset(const std::optional<std::string>& name) {
  if (!name || *name == hardware::charset::kUtf8) return nullptr;
  if (const auto* page = hardware::charset::find(*name)) return page;
  // The error lists the accepted names from hardware::charset::names() inside brackets.
  return fail(util::fmt::format("Unsupported charset '{}' (allowed: [{}])", *name, hardware::charset::names()));
}

}  // namespace halvo_pos::validation::charset
