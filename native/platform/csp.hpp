#pragma once
#include <string>

namespace halvo_pos::platform {

// The policy sent with every HTML page; `image_origins` and `service_origins`
// are space-separated build settings.
std::string content_security_policy(const std::string& image_origins, const std::string& service_origins);

}  // namespace halvo_pos::platform
