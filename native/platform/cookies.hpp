#pragma once
// Cookies of the terminal's own origin. The web view ignores document.cookie
// on a private scheme, so the page's cookie API is provided by the host: the
// page keeps a synchronous copy, and this jar keeps them across restarts in a
// file only the user can read.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace halvo_pos::platform::cookies {

struct Cookie {
  std::string value;
  std::optional<std::int64_t> expires_ms;  // Unix time in ms; none: ends with the program
};

class Jar {
 public:
  // Stores, replaces or (when already expired) removes one cookie.
  void set(const std::string& name, Cookie cookie, std::int64_t now_ms);
  // Drops what has expired; true when something was dropped.
  bool expire(std::int64_t now_ms);
  const std::map<std::string, Cookie>& all() const { return cookies_; }

  // {"name":{"value":"…","expires":ms|null},…}
  std::string to_json() const;
  // Only cookies with an expiry outlive the program, as in any browser.
  std::string persistent_json() const;
  static Jar from_json(std::string_view json, std::int64_t now_ms);

 private:
  std::map<std::string, Cookie> cookies_;
};

// Reads the jar from `path` (missing or unreadable: empty).
Jar load(const std::string& path, std::int64_t now_ms);
// Writes the persistent cookies atomically with mode 0600.
Status save(const Jar& jar, const std::string& path);

// Expiry of a signed session token (its "exp" claim), in ms.
std::optional<std::int64_t> token_expiry_ms(std::string_view token);

std::int64_t now_ms();

}  // namespace halvo_pos::platform::cookies
