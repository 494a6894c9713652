/*
 * Assembles the page's policy string from fixed directives plus two build-time origin lists.
 */
#include "platform/csp.hpp"

namespace halvo_pos::platform {

std::string content_security_policy(const std::string& image_origins, const std::string& service_origins) {
  // Appends the extra origins after one space, or leaves the directive unchanged when they are
  // empty.
  const auto with = [](std::string base, const std::string& extra) { return extra.empty() ? base : base + " " + extra; };
  // A self-hosted service on this machine serves the product pictures too.
  const std::string loopback_http = "http://127.0.0.1:* http://localhost:*";
  return "default-src 'self'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; " +
         with(with(with("img-src 'self' asset: data: blob:", image_origins), loopback_http), service_origins) + "; " +
         "font-src 'self' data:; " +
         with("connect-src 'self' https: wss: http://127.0.0.1:* ws://127.0.0.1:* http://localhost:* ws://localhost:*",
              service_origins) +
         "; "
         "frame-src 'none'; "
         "object-src 'none'; "
         "base-uri 'self'";
}

}  // namespace halvo_pos::platform
