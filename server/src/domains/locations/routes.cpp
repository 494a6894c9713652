/*
 * Lists, creates and edits a business's locations, assigns members to them with per-location
 * rights, and answers which locations and rights a caller has. Owners and admins (who.manager())
 * see every location of their business and hold all rights there. Other members see only the
 * locations listed by access_of, with the rights stored there. Every lookup goes through the
 * caller's business_id, so another business's location answers as not found.
 */
#include "domains/locations/routes.hpp"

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
using http::Role;

// Returns false both for locations outside the caller's business and for members who are not
// assigned there.
bool location_visible(LocationStore& store, const http::Caller& who, int64_t location_id) {
  if (!store.location(who.business_id, location_id)) return false;
  if (who.manager()) return true;
  auto access = store.access_of(who.user_id);
  return std::any_of(access.begin(), access.end(), [&](const auto& a) { return a.location_id == location_id; });
}

// Has three outcomes: an error when the business has no such location, an empty optional when a
// member is unassigned, and otherwise the rights. Managers get all three rights.
Expected<std::optional<http::LocationRights>> rights_at(LocationStore& store, const http::Caller& who, int64_t location_id) {
  if (!store.location(who.business_id, location_id)) return fail(Fault::not_found, "Location not found.");
  if (who.manager()) return std::optional(http::LocationRights{true, true, true});
  for (const auto& a : store.access_of(who.user_id))
    if (a.location_id == location_id)
      return std::optional(http::LocationRights{a.can_manage_pos_users, a.can_manage_terminals, a.can_view_reports});
  return std::optional<http::LocationRights>();
}

bool has_right(LocationStore& store, const http::Caller& who, int64_t location_id, http::Right right) {
  auto r = rights_at(store, who, location_id);
  // Both the not-found error and the unassigned case count as no right.
  return r && *r && (*r)->has(right);
}

namespace {

// The id appears under both id and location_id.
json location_json(const Location& l) {
  return json{{"id", l.id},         {"location_id", l.id},     {"name", l.name},
              {"address", l.address}, {"phone", l.phone},        {"is_active", l.is_active},
              {"created_at", iso_time(l.created_at)}};
}

// ---- logic

Expected<json> list(LocationStore& store, const http::Caller& who, bool mine) {
  auto access = store.access_of(who.user_id);
  json out = json::array();
  for (const auto& l : store.locations(who.business_id)) {
    // Found once and reused below: a non-manager's unassigned locations are skipped, and assigned
    // ones report their stored rights.
    auto a = std::find_if(access.begin(), access.end(), [&](const auto& x) { return x.location_id == l.id; });
    if (!who.manager() && a == access.end()) continue;
    json j = location_json(l);
    // The my-locations view adds the caller's role and rights; a manager reports true for each
    // right even without an access row.
    if (mine) {
      bool manager = who.manager();
      j["role"] = who.role_text;
      j["can_manage_pos_users"] = manager || (a != access.end() && a->can_manage_pos_users);
      j["can_manage_terminals"] = manager || (a != access.end() && a->can_manage_terminals);
      j["can_view_reports"] = manager || (a != access.end() && a->can_view_reports);
    }
    out.push_back(std::move(j));
  }
  return json{{"locations", out}};
}

Expected<Location> create(LocationStore& store, const http::Caller& who, const Body& b) {
  Location l;
  l.business_id = who.business_id;
  // Only name is demanded here; address and phone default to empty and is_active to true.
  TRY(name, b.text("name", 120, true));
  TRY(address, b.text("address", 300));
  TRY(phone, b.text("phone", 40));
  TRY(active, b.boolean("is_active"));
  l.name = *name;
  l.address = address.value_or("");
  l.phone = phone.value_or("");
  l.is_active = active.value_or(true);
  return store.create_location(l);
}

Expected<Location> update(LocationStore& store, const http::Caller& who, int64_t id, const Body& b) {
  auto l = store.location(who.business_id, id);
  if (!l) return fail(Fault::not_found, "Location not found.");
  // Each field absent from the body keeps its stored value; a name that is present but empty is
  // refused.
  TRY(name, b.text("name", 120));
  if (name) {
    if (name->empty()) return fail(Fault::invalid, "name must not be blank.");
    l->name = *name;
  }
  TRY(address, b.text("address", 300));
  if (address) l->address = *address;
  TRY(phone, b.text("phone", 40));
  if (phone) l->phone = *phone;
  TRY(active, b.boolean("is_active"));
  if (active) l->is_active = *active;
  store.update_location(*l);
  return *l;
}

Expected<json> assign(LocationsContext& ctx, const http::Caller& who, const Body& b) {
  // The person's id is read from user_id or userId, then checked against the caller's business, so
  // another business's account answers not found.
  TRY(user_id, b.id_any({"user_id", "userId"}));
  if (!user_id) return fail(Fault::invalid, "user_id is required.");
  TRY(loc, b.id("location_id"));
  auto acc = ctx.stores.accounts->account(*user_id);
  if (!acc || acc->business_id != who.business_id) return fail(Fault::not_found, "Person not found.");
  // The location must also be visible to the caller; otherwise the answer is not found.
  if (!location_visible(*ctx.stores.locations, who, loc)) return fail(Fault::not_found, "Location not found.");
  TRY(pos_users, b.boolean("can_manage_pos_users"));
  TRY(terminals, b.boolean("can_manage_terminals"));
  TRY(reports, b.boolean("can_view_reports"));
  // Rights left out of the body are stored as false.
  LocationAccess a{loc, pos_users.value_or(false), terminals.value_or(false), reports.value_or(false)};
  ctx.stores.locations->assign(*user_id, a);
  return json{{"ok", true},
              {"user_id", *user_id},
              {"location_id", loc},
              {"can_manage_pos_users", a.can_manage_pos_users},
              {"can_manage_terminals", a.can_manage_terminals},
              {"can_view_reports", a.can_view_reports}};
}

}  // namespace

std::vector<http::Route> location_routes(LocationsContext& ctx) {
  auto& store = *ctx.stores.locations;
  return {
      {"GET", "/pos/locations", Access::account(),
       [&store](Call& c) { c.reply(http::json_result(list(store, c.who, false))); }},
      {"GET", "/pos/access/my-locations", Access::account(),
       [&store](Call& c) { c.reply(http::json_result(list(store, c.who, true))); }},
      {"POST", "/pos/locations", Access::at_least(Role::admin, "Only the business owner or an admin can add locations."),
       [&store](Call& c) {
         http::with_body(c, [&](const Body& b) {
           return then(create(store, c.who, b), [](const Location& l) { return http::ok(location_json(l), 201); });
         });
       }},
      {"PUT", "/pos/locations/*", Access::at_least(Role::admin, "Only the business owner or an admin can change locations."),
       [&store](Call& c) {
         // A non-numeric id is answered 404 before the body is read.
         auto id = http::path_id(c.params[0]);
         if (!id) return c.reply(http::error_response(404, "Location not found."));
         http::with_body(c, [&](const Body& b) {
           return then(update(store, c.who, *id, b), [](const Location& l) { return http::ok(location_json(l)); });
         });
       }},
      {"POST", "/pos/access/assign",
       Access::at_least(Role::admin, "Only the business owner or an admin can assign people to locations."),
       [&ctx](Call& c) {
         http::with_body(c, [&](const Body& b) { return http::json_result(assign(ctx, c.who, b)); });
       }},
  };
}

}  // namespace halvo_server
