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
#include "identity/access.hpp"

namespace halvo_server::http {

// Who may call a route. Checked by the router before the handler runs:
// sign-in (401), the route's scope (404 for what is not the caller's), the
// account role (403), the right at the scope's location (403), the staff
// session (403).
struct Access {
  enum class Kind { anyone, account };
  Kind kind = Kind::account;
  Role min_role = Role::member;
  Right right = Right::none;
  StaffNeed staff = StaffNeed::none;
  // A call whose scope finds no location is refused to members, unless the
  // handler narrows it to their own locations (lists, reports).
  bool whole_business = false;
  std::string refusal;  // the 403 message

  static Access anyone() {
    Access a;
    a.kind = Kind::anyone;
    return a;
  }
  static Access account() { return Access{}; }
  static Access at_least(Role r, std::string refusal) {
    Access a;
    a.min_role = r;
    a.refusal = std::move(refusal);
    return a;
  }
  static Access with_right(Right r, std::string refusal) {
    Access a;
    a.right = r;
    a.refusal = std::move(refusal);
    return a;
  }
  Access and_staff(StaffNeed need) const {
    Access a = *this;
    a.staff = need;
    return a;
  }
  Access or_own_locations() const {
    Access a = *this;
    a.whole_business = true;
    return a;
  }
  std::string describe() const;
};

struct Call {
  const Request& req;
  Caller who;                       // empty for routes open to anyone
  std::vector<std::string> params;  // the path segments matched by '*'
  Respond respond;
  std::optional<int64_t> location;  // where the call acts, from the route's scope
  std::optional<StaffActor> staff;  // the staff session's member, when the route needs one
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

// The location a call acts on, read from its request (a location id, or the
// location of the record it names); nullopt when it acts on the whole
// business. Fails with not_found for what is not the caller's business.
using Scope = std::function<Expected<std::optional<int64_t>>(const Call&)>;

struct Route {
  Route(std::string m, std::string p, Access a, RouteHandler h, Run r = Run::worker, Scope s = {})
      : method(std::move(m)), pattern(std::move(p)), access(std::move(a)), handler(std::move(h)), run(r), scope(std::move(s)) {}
  std::string method;
  std::string pattern;  // "/pos/menu-items/*": '*' is one segment
  Access access;
  RouteHandler handler;
  Run run = Run::worker;
  Scope scope;  // empty: the whole business
};

// Maps a request to its route, checks the route's access rule, runs it.
// Knows no domain: each registers its own table.
class Router {
 public:
  using Authenticate = std::function<Expected<Caller>(const Request&)>;
  // The caller's rights at a location of their business (all for owners and
  // admins); nullopt when a member is not assigned there; not_found when the
  // business has no such location.
  using RightsAt = std::function<Expected<std::optional<LocationRights>>(const Caller&, int64_t location)>;
  // The staff member of the request's staff session, if it meets the need.
  using StaffCheck = std::function<Expected<StaffActor>(const Request&, const Caller&, std::optional<int64_t> location, StaffNeed)>;

  Router(WorkPool& workers, Authenticate authenticate, RightsAt rights_at = {}, StaffCheck staff_check = {})
      : workers_(workers),
        authenticate_(std::move(authenticate)),
        rights_at_(std::move(rights_at)),
        staff_check_(std::move(staff_check)) {}

  void add(Route r);
  void add(std::vector<Route> table) {
    for (auto& r : table) add(std::move(r));
  }
  // Paths under prefix that match no route still need a sign-in, so an
  // unknown operation tells a stranger nothing.
  void protect_prefix(std::string prefix, std::string not_found_message);

  // False when no route and no protected prefix covers the path.
  bool dispatch(const Request& req, Respond respond);
  // Whether dispatch would ask this request for a signed-in account first.
  bool needs_account(const Request& req) const;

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
  Expected<void> check(const Route& route, Call& call) const;

  Authenticate authenticate_;
  RightsAt rights_at_;
  StaffCheck staff_check_;
  std::vector<Route> routes_;
  std::vector<std::pair<std::string, std::string>> protected_;
};

std::vector<std::string> split_path(std::string_view path);

}  // namespace halvo_server::http
