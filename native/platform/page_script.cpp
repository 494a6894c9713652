/*
 * Wraps the compiled-in page script as a function expression and calls it with the cookie JSON and
 * the service value.
 */
#include "platform/page_script.hpp"

namespace halvo_pos::platform {

// page_script.js, compiled in by halvo-embed-assets.
extern const std::string_view kPageScriptSource;

std::string page_script(std::string_view cookies_json, std::string_view service_value) {
  std::string out;
  out.reserve(kPageScriptSource.size() + cookies_json.size() + service_value.size() + 8);
  // The result is "(SOURCE)(COOKIES, SERVICE);\n", and its punctuation is the 8 extra bytes
  // reserved.
  out.append("(").append(kPageScriptSource).append(")(").append(cookies_json).append(", ").append(service_value).append(");\n");
  return out;
}

}  // namespace halvo_pos::platform
