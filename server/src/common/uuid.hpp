#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace halvo_server {

// A random (version 4) UUID in lower case.
std::string new_uuid();
// The lower-case form of a UUID written canonically (8-4-4-4-12 hex digits,
// version 1 to 5, RFC 4122 variant) in any letter case; nullopt otherwise.
std::optional<std::string> canonical_uuid(std::string_view text);

}  // namespace halvo_server
