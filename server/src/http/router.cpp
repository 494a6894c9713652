/*
 * Routes requests by path and method. match scores each same-length pattern by its literal
 * segments. dispatch runs the winner, or answers 405 for a known path with another method, or 404
 * under a protected prefix. check then applies a route's Access in order: authentication, scope to
 * a location, minimum role, right at the location, and staff. run does the check and the handler
 * either inline or on the WorkPool, and catches exceptions as 500.
 */
#include "http/router.hpp"

#include <iostream>
#include <memory>

namespace halvo_server::http {

std::string Access::describe() const {
  // Gives a readable summary of the rule. For example, an account route with a right and
  // whole_business reads "owner or admin, or member with … at the location (without one: the
  // caller's locations)".
  if (kind == Kind::anyone) return "public";
  std::string out = min_role == Role::member ? "account" : std::string("account with role >= ") + role_name(min_role);
  if (right == Right::member) out = "owner or admin, or member assigned to the location";
  else if (right != Right::none) out = std::string("owner or admin, or member with ") + right_name(right) + " at the location";
  if (whole_business) out += " (without one: the caller's locations)";
  if (staff != StaffNeed::none) out += std::string("; ") + staff_need_name(staff);
  return out;
}

// Empty segments are dropped. "/a//b/" gives ["a","b"] and "/" gives an empty list.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= path.size()) {
    auto slash = path.find('/', i);
    auto seg = path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    if (!seg.empty()) out.emplace_back(seg);
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return out;
}

void Router::add(Route r) { routes_.push_back(std::move(r)); }

void Router::protect_prefix(std::string prefix, std::string not_found_message) {
  protected_.emplace_back(std::move(prefix), std::move(not_found_message));
}

Router::Match Router::match(const Request& req) const {
  auto segs = split_path(req.path);
  Match best;
  int best_literals = -1;
  // The most literal pattern wins ("/pos/terminals/heartbeat" over "/pos/terminals/*").
  for (const auto& r : routes_) {
    auto pat = split_path(r.pattern);
    // Segment counts must match, since "*" stands for exactly one segment.
    if (pat.size() != segs.size()) continue;
    int literals = 0;
    bool ok = true;
    std::vector<std::string> params;
    for (std::size_t i = 0; i < pat.size() && ok; ++i) {
      if (pat[i] == "*") params.push_back(segs[i]);
      else if (pat[i] == segs[i]) ++literals;
      else ok = false;
    }
    // Fewer literals than the best so far cannot win.
    if (!ok || literals < best_literals) continue;
    // A strictly more literal pattern resets the match, and any_for_path becomes the first route
    // seen with that pattern shape. So if the most literal path has only POST, a GET is a 405 even
    // when a less literal pattern has GET.
    if (literals > best_literals) {
      best = Match{};
      best_literals = literals;
      best.path_known = true;
      best.any_for_path = &r;
    }
    // Among equally literal patterns, the first route added with the request's method wins, so the
    // order of add matters.
    if (!best.route && r.method == req.method) {
      best.route = &r;
      best.params = std::move(params);
    }
  }
  return best;
}

// Gives the same answer dispatch acts on, using only the request's head. Matched routes and known
// paths use their own Access, and other paths need an account only under a protected prefix.
bool Router::needs_account(const Request& req) const {
  auto m = match(req);
  if (m.route) return m.route->access.kind == Access::Kind::account;
  if (m.path_known) return m.any_for_path->access.kind == Access::Kind::account;
  for (const auto& entry : protected_)
    if (req.path == entry.first || req.path.starts_with(entry.first + "/")) return true;
  return false;
}

bool Router::dispatch(const Request& req, Respond respond) {
  auto m = match(req);
  if (m.route) {
    run(*m.route, req, std::move(m.params), std::move(respond));
    return true;
  }
  std::string missing;
  bool needs_account = false;
  if (m.path_known) {
    missing = "Method not allowed.";
    needs_account = m.any_for_path->access.kind == Access::Kind::account;
  } else {
    for (const auto& [prefix, message] : protected_)
      if (req.path == prefix || req.path.starts_with(prefix + "/")) {
        // No break here, so when several prefixes match, the last one added supplies the message.
        missing = message;
        needs_account = true;
      }
    // false tells the caller the router gave no answer and one must still be sent.
    if (missing.empty()) return false;
  }
  int status = m.path_known ? 405 : 404;
  if (!needs_account) {
    respond(error_response(status, missing));
    return true;
  }
  // Sent through check, so a caller who fails authentication gets that error instead of learning
  // whether the path exists.
  Route refusal{req.method, req.path, Access::account(),
                [status, missing](Call& c) { c.reply(error_response(status, missing)); }, Run::worker};
  // The refusal route lives only for this call; run copies what it needs.
  auto held = std::make_shared<Route>(std::move(refusal));
  // run's job holds the route by reference. Capturing held in the respond closure, which the job
  // copies, keeps the temporary Route alive until the job is done.
  run(*held, req, {}, [held, respond](Response r) { respond(std::move(r)); });
  return true;
}

Expected<void> Router::check(const Route& route, Call& call) const {
  const Access& a = route.access;
  if (a.kind == Access::Kind::anyone) return {};
  // Authentication comes first, and every later step uses the resulting who.
  TRY(who, authenticate_(call.req));
  call.who = who;
  if (route.scope) {
    // A scope error stops the check here. A scope result of nullopt leaves call.location empty.
    TRY(loc, route.scope(call));
    call.location = loc;
  }
  std::string refusal = a.refusal.empty() ? "You are not allowed to do this." : a.refusal;
  if (who.role < a.min_role) return fail(Fault::forbidden, refusal);
  if (a.right != Right::none && call.location && rights_at_) {
    // An empty rights result counts the same as lacking the right.
    TRY(rights, rights_at_(who, *call.location));
    if (!rights || !rights->has(a.right)) return fail(Fault::forbidden, refusal);
  } else if (a.right != Right::none && route.scope && !a.whole_business && !who.manager()) {
    // A right held nowhere in particular is no right: only owners and admins act business-wide.
    return fail(Fault::forbidden, refusal);
  }
  // Skipped when no staff callback is installed. On success the acting staff member is recorded on
  // the call.
  if (a.staff != StaffNeed::none && staff_check_) {
    TRY(actor, staff_check_(call.req, who, call.location, a.staff));
    call.staff = actor;
  }
  return {};
}

void Router::run(const Route& route, const Request& req, std::vector<std::string> params, Respond respond) {
  // req, params and respond are copied into the job, but route is held by reference. Routes must
  // therefore stay put (no add) while requests are in flight, since growing routes_ may move them.
  auto job = [this, &route, req, params = std::move(params), respond]() mutable {
    try {
      Call call{req, {}, std::move(params), respond, std::nullopt, std::nullopt};
      // A failed check is answered with its error, and the handler never runs.
      if (auto ok = check(route, call); !ok) return respond(error_response(ok.error()));
      route.handler(call);
    } catch (const std::exception& e) {
      // Logged and answered with 500, so a throwing handler still responds.
      std::cerr << "error: " << req.method << ' ' << req.path << ": " << e.what() << std::endl;
      respond(error_response(500, "Something went wrong on the server."));
    }
  };
  // Run::inline_ runs on the calling thread with no queue and no 503.
  if (route.run == Run::inline_) return job();
  // When the queue is full the route is not run and the caller gets 503 at once.
  if (!workers_.submit(std::move(job))) respond(error_response(503, "The server is busy. Please try again in a moment."));
}

}  // namespace halvo_server::http
