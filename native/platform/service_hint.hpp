#pragma once
// The service a till is set up with: HALVO_SERVICE_URL, read once at start and handed
// to the page, whose first-run choice then suggests it. It is only a suggestion: the
// page may reach no more than it could reach had the user typed the address.
#include <optional>
#include <string>
#include <string_view>

namespace halvo_pos::platform::service_hint {

// `value` as "scheme://host[:port]" when it is a bare http(s) origin the page's policy
// already lets it reach: https anywhere, http on loopback, or one of `extra_origins`
// (space separated, the build's own list). Anything else is ignored.
std::optional<std::string> origin(std::string_view value, std::string_view extra_origins);

// The origin as a script value: a JSON string, or null.
std::string script_value(const std::optional<std::string>& origin);

}  // namespace halvo_pos::platform::service_hint
