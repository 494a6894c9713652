#pragma once
// Where the window may go: our own origin, and the chosen service's sign-in
// page and the rest of that origin until the page comes back with a token.
#include <optional>
#include <string>

#include "platform/window.hpp"

namespace halvo_pos::platform::navigation {

// "scheme://host[:port]" of a URI, or "" when it does not parse.
std::string origin_of(const std::string& uri);

class Policy {
 public:
  explicit Policy(std::string origin) : origin_(std::move(origin)) {}

  struct Decision {
    Navigate next;
    std::optional<std::string> token;  // handed over by the sign-in page: keep it as the cookie
  };

  // `shown` is the page the view shows now; `target` where it is about to go.
  Decision decide(const std::string& shown, const std::string& target);

  const std::string& origin() const { return origin_; }
  bool is_own(const std::string& uri) const { return origin_of(uri) == origin_; }

 private:
  std::string origin_;          // e.g. halvo://localhost
  std::string sign_in_origin_;  // the service's origin while its sign-in page is open
};

}  // namespace halvo_pos::platform::navigation
