#include "platform/csp.hpp"

namespace halvo_pos::platform {

std::string content_security_policy(const std::string& image_origins, const std::string& service_origins) {
  const auto with = [](std::string base, const std::string& extra) { return extra.empty() ? base : base + " " + extra; };
  return "default-src 'self'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; " +
         with(with("img-src 'self' asset: data: blob:", image_origins), service_origins) + "; " +
         "font-src 'self' data:; " +
         with("connect-src 'self' https: wss: http://127.0.0.1:* ws://127.0.0.1:* http://localhost:* ws://localhost:*",
              service_origins) +
         "; "
         "frame-src 'none'; "
         "object-src 'none'; "
         "base-uri 'self'";
}

}  // namespace halvo_pos::platform
