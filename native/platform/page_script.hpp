#pragma once
#include <string>
#include <string_view>

namespace halvo_pos::platform {

// The script every page of our own origin gets before its first script: the
// host API object (invoke, callbacks for progress channels) and the cookie
// API, seeded with `cookies_json`, and the service the till was set up with
// (`service_value`, a script value: a JSON string or null).
std::string page_script(std::string_view cookies_json, std::string_view service_value = "null");

// The name of the message handler the page script posts to.
inline constexpr const char* kMessageHandler = "halvo";

}  // namespace halvo_pos::platform
