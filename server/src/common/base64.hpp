#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace halvo_server {

// The URL-safe alphabet without padding, as tokens carry it.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace halvo_server
