/*
 * Serves the terminal API: listing, creating, changing and heartbeats. Each guarded route pairs an
 * access rule with a scope function the router uses to find the location the call acts on, taken
 * from the body for creation and from the stored terminal for changes and heartbeats. The handlers
 * then check visibility and rights again against the stores. save serves both create and update by
 * starting from the stored record or a default one and applying only the fields the body carries.
 */
#include "domains/terminals/routes.hpp"

#include <algorithm>

#include "common/time.hpp"
#include "domains/locations/service.hpp"
#include "http/body.hpp"
#include "http/json.hpp"

namespace halvo_server {

using http::Access;
using http::Body;
using http::Call;
using http::json;
using http::Right;
using http::Run;

namespace {

const char* const kRefusal = "You cannot manage terminals at this location.";

// The location of the terminal a call names (in the path or the body).
http::Scope terminal_scope(TerminalsContext& ctx, bool in_path) {
  // Captures ctx by reference, so the context must outlive the routes.
  return [&ctx, in_path](const Call& c) -> Expected<std::optional<int64_t>> {
    std::optional<int64_t> id;
    if (in_path) {
      id = http::path_id(c.params[0]);
      // A malformed path id answers as a missing terminal, the same as an unknown one.
      if (!id) return fail(Fault::not_found, "Terminal not found.");
    } else {
      // Parsed without exceptions; a body that is not an object, or lacks a valid terminal_id,
      // yields no location rather than an error, leaving the body checks to the handler.
      auto j = json::parse(c.req.body, nullptr, false);
      if (j.is_object() && j.contains("terminal_id")) id = http::positive_id(j["terminal_id"]);
      if (!id) return std::optional<int64_t>();
    }
    auto t = ctx.stores.terminals->terminal(c.who.business_id, *id);
    if (!t) return fail(Fault::not_found, "Terminal not found.");
    // The scope is the terminal's stored location, so the right is judged where the terminal is
    // now.
    return std::optional(t->location_id);
  };
}

json terminal_json(const Terminal& t) {
  // Both id and terminal_id, and both branch_id and location_id, carry the same value under two
  // names; a last_seen_at of 0 is sent as null.
  return json{{"id", t.id},
              {"terminal_id", t.id},
              {"name", t.name},
              {"branch_id", t.location_id},
              {"location_id", t.location_id},
              {"device_id", t.device_id ? json(*t.device_id) : json(nullptr)},
              {"type", t.type},
              {"is_active", t.is_active},
              {"last_seen_at", t.last_seen_at ? json(iso_time(t.last_seen_at)) : json(nullptr)},
              {"created_at", iso_time(t.created_at)}};
}

Expected<json> list(TerminalsContext& ctx, const Call& c) {
  std::optional<int64_t> only;
  // Both query names are read in turn, so when both are given location_id wins:
  // branch_id=3&location_id=5 filters by 5.
  for (const char* k : {"branch_id", "location_id"})
    if (auto v = c.req.query_value(k); !v.empty()) {
      only = http::path_id(v);
      if (!only) return fail(Fault::invalid, std::string(k) + " must be a positive whole number.");
    }
  auto access = ctx.stores.locations->access_of(c.who.user_id);
  json out = json::array();
  for (const auto& t : ctx.stores.terminals->terminals(c.who.business_id)) {
    if (only && t.location_id != *only) continue;
    // Managers see every terminal of the business; anyone else only those at locations in their
    // access list.
    if (!c.who.manager() &&
        std::none_of(access.begin(), access.end(), [&](const auto& a) { return a.location_id == t.location_id; }))
      continue;
    out.push_back(terminal_json(t));
  }
  return json{{"terminals", out}};
}

// Creates (no id) or changes a terminal at a location the caller works at.
Expected<Terminal> save(TerminalsContext& ctx, const http::Caller& who, std::optional<int64_t> id, const Body& b) {
  auto& locations = *ctx.stores.locations;
  Terminal t;
  if (id) {
    auto cur = ctx.stores.terminals->terminal(who.business_id, *id);
    // A terminal at a location the caller cannot see answers not found, the same as one that does
    // not exist.
    if (!cur || !location_visible(locations, who, cur->location_id)) return fail(Fault::not_found, "Terminal not found.");
    t = *cur;
  }
  // The business always comes from the caller, never from the body.
  t.business_id = who.business_id;
  TRY(loc, b.id_any({"branch_id", "location_id", "branchId", "locationId"}));
  if (loc) {
    if (!location_visible(locations, who, *loc)) return fail(Fault::not_found, "Location not found.");
    // Moving a terminal needs the right at both ends.
    if (!has_right(locations, who, *loc, Right::manage_terminals)) return fail(Fault::forbidden, kRefusal);
    t.location_id = *loc;
  } else if (!id) {
    return fail(Fault::invalid, "branch_id is required.");
  }
  TRY(name, b.text("name", 120, !id));
  if (name) {
    // A name that is present but empty is refused rather than stored.
    if (name->empty()) return fail(Fault::invalid, "name must not be blank.");
    t.name = *name;
  }
  // device_id is written only when the key is present, so an update that omits it keeps the stored
  // value.
  if (b.has("device_id")) {
    TRY(device, b.text("device_id", 200));
    t.device_id = *device;
  }
  TRY(active, b.boolean("is_active"));
  // Fields absent from the body keep the stored values on update and the Terminal defaults on
  // create (active, type "pos").
  if (active) t.is_active = *active;
  TRY(type, b.text("type", 32));
  if (type) {
    if (type->empty()) return fail(Fault::invalid, "type must not be blank.");
    t.type = *type;
  }
  if (id) {
    ctx.stores.terminals->update_terminal(t);
    return t;
  }
  return ctx.stores.terminals->create_terminal(t);
}

Expected<json> heartbeat(TerminalsContext& ctx, const http::Caller& who, const Body& b) {
  TRY(id, b.id("terminal_id"));
  auto t = ctx.stores.terminals->terminal(who.business_id, id);
  if (!t || !location_visible(*ctx.stores.locations, who, t->location_id)) return fail(Fault::not_found, "Terminal not found.");
  int64_t now = now_seconds();
  // The same now is stored and returned as both last_seen_at and server_time.
  ctx.stores.terminals->heartbeat(who.business_id, id, now);
  return json{{"ok", true}, {"terminal_id", id}, {"last_seen_at", iso_time(now)}, {"server_time", iso_time(now)}};
}

}  // namespace

std::vector<http::Route> terminal_routes(TerminalsContext& ctx) {
  return {
      {"GET", "/pos/terminals", Access::account(), [&ctx](Call& c) { c.reply(http::json_result(list(ctx, c))); }},
      {"POST", "/pos/terminals", Access::with_right(Right::manage_terminals, kRefusal),
       [&ctx](Call& c) {
         http::with_body(c, [&](const Body& b) {
           return then(save(ctx, c.who, std::nullopt, b), [](const Terminal& t) { return http::ok(terminal_json(t), 201); });
         });
       },
       Run::worker, http::scope_from_body({"branch_id", "location_id", "branchId", "locationId"})},
      {"PUT", "/pos/terminals/*", Access::with_right(Right::manage_terminals, kRefusal),
       [&ctx](Call& c) {
         auto id = http::path_id(c.params[0]);
         // Refused before the body is read.
         if (!id) return c.reply(http::error_response(404, "Terminal not found."));
         http::with_body(c, [&](const Body& b) {
           return then(save(ctx, c.who, id, b), [](const Terminal& t) { return http::ok(terminal_json(t)); });
         });
       },
       Run::worker, terminal_scope(ctx, true)},
      {"POST", "/pos/terminals/heartbeat", Access::with_right(Right::member, "This terminal is at a location you are not assigned to."),
       [&ctx](Call& c) { http::with_body(c, [&](const Body& b) { return http::json_result(heartbeat(ctx, c.who, b)); }); },
       Run::worker, terminal_scope(ctx, false)},
  };
}

}  // namespace halvo_server
