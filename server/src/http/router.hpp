#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/json.hpp"
#include "http/message.hpp"
#include "http/pool.hpp"

namespace halvo_server::http {

// Platform roles of an account, in rising order.
enum class Role { member = 0, admin = 1, owner = 2 };
std::optional<Role> role_from(std::string_view name);
const char* role_name(Role r);

// The signed-in account behind a request.
struct Caller {
  int64_t user_id = 0;
  int64_t business_id = 0;
  Role role = Role::member;
  std::string role_text;
  int64_t expires_at = 0;
  bool manager() const { return role >= Role::admin; }
};

// Who may call a route. Checked by the router before the handler runs.
struct Access {
  enum class Kind { anyone, account };
  Kind kind = Kind::account;
  Role min_role = Role::member;
  std::string refusal;  // the 403 message when the role is too low

  static Access anyone() { return {Kind::anyone, Role::member, {}}; }
  static Access account() { return {Kind::account, Role::member, {}}; }
  static Access at_least(Role r, std::string refusal) { return {Kind::account, r, std::move(refusal)}; }
  std::string describe() const;
};

struct Call {
  const Request& req;
  Caller who;                       // empty for routes open to anyone
  std::vector<std::string> params;  // the path segments matched by '*'
  Respond respond;
  // A response of status 0 means the handler answers later itself.
  void reply(const Result& r) const {
    if (r && r->status == 0) return;
    respond(to_response(r));
  }
  void reply(Response r) const { respond(std::move(r)); }
};

using RouteHandler = std::function<void(Call&)>;

// What a handler returns when it has handed the call on (to the hashing
// pool, say) and will answer through call.respond itself.
inline Result answered_later() {
  Response r;
  r.status = 0;
  return r;
}

// Where a handler runs: storage calls block (a commit waits for the disk), so
// they go to the worker threads and the network threads stay free.
enum class Run { inline_, worker };

struct Route {
  std::string method;
  std::string pattern;  // "/pos/menu-items/*": '*' is one segment
  Access access;
  RouteHandler handler;
  Run run = Run::worker;
};

// Maps a request to its route, checks the route's access rule, runs it.
// Knows no domain: each registers its own table.
class Router {
 public:
  using Authenticate = std::function<Expected<Caller>(const Request&)>;

  Router(WorkPool& workers, Authenticate authenticate) : workers_(workers), authenticate_(std::move(authenticate)) {}

  void add(Route r);
  void add(std::vector<Route> table) {
    for (auto& r : table) add(std::move(r));
  }
  // Paths under prefix that match no route still need a sign-in, so an
  // unknown operation tells a stranger nothing.
  void protect_prefix(std::string prefix, std::string not_found_message);

  // False when no route and no protected prefix covers the path.
  bool dispatch(const Request& req, Respond respond);

  const std::vector<Route>& routes() const { return routes_; }

 private:
  struct Match {
    const Route* route = nullptr;
    std::vector<std::string> params;
    bool path_known = false;
    const Route* any_for_path = nullptr;
  };
  Match match(const Request& req) const;
  void run(const Route& route, const Request& req, std::vector<std::string> params, Respond respond);

  WorkPool& workers_;
  Authenticate authenticate_;
  std::vector<Route> routes_;
  std::vector<std::pair<std::string, std::string>> protected_;
};

std::vector<std::string> split_path(std::string_view path);

}  // namespace halvo_server::http
