/*
 * Serves the staff routes: the location roster, listing, creating, editing and deactivating staff
 * records, and setting and checking PINs. One Staff object is shared by every handler, so its
 * pin_attempts_ budget is shared by all requests. Work that hashes a PIN or password runs on
 * ctx_.hashing and replies later through the call's respond, while the handler returns
 * answered_later; a full queue is answered at once as busy. Ranks from account and staff roles
 * decide who may edit whom and who must approve a new PIN.
 */
#include "domains/staff/routes.hpp"

#include <algorithm>
#include <iostream>

#include "common/text.hpp"
#include "common/time.hpp"
#include "domains/locations/service.hpp"
#include "domains/staff/service.hpp"
#include "http/body.hpp"
#include "http/json.hpp"
#include "http/throttle.hpp"

namespace halvo_server {

using http::Access;
using http::Body;
using http::Call;
using http::error_response;
using http::json;
using http::Right;
using http::Role;
using http::Run;

namespace {

// The staff roles that create and edit accept.
const std::vector<std::string> kStaffRoles = {"manager", "cashier", "server", "bartender", "kitchen"};
const char* const kBusy = "The server is busy. Please try again in a moment.";

bool staff_role(const std::string& r) { return std::find(kStaffRoles.begin(), kStaffRoles.end(), r) != kStaffRoles.end(); }

// "id" and "pos_user_id" both carry the record id; the hash itself never leaves, only whether one
// exists.
json pos_user_json(const PosUser& u) {
  return json{{"id", u.id},
              {"pos_user_id", u.id},
              {"user_id", u.user_id},
              {"location_id", u.location_id},
              {"name", u.name},
              {"role", u.role},
              {"is_active", u.is_active},
              {"max_discount_pct", u.max_discount_pct},
              {"can_void", u.can_void},
              {"can_refund", u.can_refund},
              {"can_open_drawer", u.can_open_drawer},
              {"can_apply_discount", u.can_apply_discount},
              {"has_pin", !u.pin_hash.empty()}};
}

// The PIN check's answer: the employee record the till acts as.
json employee_json(const PosUser& u) {
  // name and display_name carry the same value.
  return json{{"user_id", u.user_id},
              {"pos_user_id", u.id},
              {"location_id", u.location_id},
              {"display_name", u.name},
              {"name", u.name},
              {"role", u.role},
              {"can_void", u.can_void},
              {"can_refund", u.can_refund},
              {"can_open_drawer", u.can_open_drawer},
              {"can_apply_discount", u.can_apply_discount},
              {"max_discount_pct", u.max_discount_pct}};
}

// Without location_id, 0 comes back when not required, and list reads 0 as no location filter.
Expected<int64_t> query_location(const http::Request& req, bool required) {
  auto v = req.query_value("location_id");
  if (v.empty()) {
    if (required) return fail(Fault::invalid, "location_id is required.");
    return int64_t{0};
  }
  auto id = http::path_id(v);
  if (!id) return fail(Fault::invalid, "location_id must be a positive whole number.");
  return *id;
}

std::string locked_message(int64_t until) {
  // Rounds up to whole minutes, at least 1: 61 seconds left gives (61+59)/60 = 2, a lock already
  // past gives 1.
  int64_t minutes = std::max<int64_t>(1, (until - now_seconds() + 59) / 60);
  return "Too many incorrect PINs. Try again in " + std::to_string(minutes) + (minutes == 1 ? " minute." : " minutes.");
}

// Who outranks whom: owner > admin > manager > everyone else.
int rank_of_account(const std::string& role) { return role == "owner" ? 3 : role == "admin" ? 2 : 0; }
// The higher of the account rank and 1 for a staff manager: an admin account with a cashier record
// gives 2, a member with a manager record gives 1.
int rank_of_staff(const std::string& account_role, const std::string& pos_role) {
  return std::max(rank_of_account(account_role), pos_role == "manager" ? 1 : 0);
}

// The handlers' shared state: the stores from ctx and the PIN attempt budget.
class Staff {
 public:
  explicit Staff(StaffContext& ctx) : ctx_(ctx), staff_(*ctx.stores.staff), locations_(*ctx.stores.locations) {}

  Expected<json> roster(const Call& c) {
    // The roster needs a location; one the caller cannot see answers as not found.
    TRY(loc, query_location(c.req, true));
    if (!location_visible(locations_, c.who, loc)) return fail(Fault::not_found, "Location not found.");
    json out = json::array();
    for (const auto& e : staff_.roster(c.who.business_id, loc)) {
      if (!e.is_active) continue;
      // With a staff record the record's role decides; without one, an owner or admin account
      // counts as a manager.
      bool manager = e.pos_user_id ? e.pos_role == "manager" : (e.account_role == "owner" || e.account_role == "admin");
      out.push_back(json{{"user_id", e.user_id},
                         {"name", e.name},
                         {"has_pin", e.has_pin},
                         {"is_manager", manager},
                         {"pos_role", e.pos_role},
                         {"pos_user_id", e.pos_user_id ? json(e.pos_user_id) : json(nullptr)},
                         {"role", e.account_role}});
    }
    return json{{"roster", out}};
  }

  Expected<json> list(const Call& c) {
    // With no location_id every record of the business is read, and only those at locations where
    // the caller may manage staff are kept.
    TRY(loc, query_location(c.req, false));
    if (loc && !location_visible(locations_, c.who, loc)) return fail(Fault::not_found, "Location not found.");
    json out = json::array();
    for (const auto& u : staff_.pos_users(c.who.business_id, loc ? std::optional(loc) : std::nullopt)) {
      if (!loc && !has_right(locations_, c.who, u.location_id, Right::manage_pos_users)) continue;
      out.push_back(pos_user_json(u));
    }
    return json{{"users", out}};
  }

  // The record with the body's changes; a PIN reset is left to the caller.
  Expected<PosUser> edited(const Call& c, const Body& b) {
    // Loads the record, refuses it if its location is hidden or it outranks the caller, and
    // returns the body's edits on a copy so they are checked before anything is written.
    TRY(id, b.id("id"));
    auto u = staff_.pos_user(c.who.business_id, id);
    if (!u || !location_visible(locations_, c.who, u->location_id)) return fail(Fault::not_found, "Staff member not found.");
    TRY_VOID(may_edit(c, *u));
    return apply_edits(*u, b);
  }

  // Nobody edits, resets or deactivates the staff record of someone who outranks them.
  Expected<void> may_edit(const Call& c, const PosUser& u) {
    // The editor's rank comes from their account role, raised to 1 when the till's staff session
    // is a manager's.
    int editor = rank_of_account(http::role_name(c.who.role));
    if (c.staff) editor = std::max(editor, c.staff->role == "manager" ? 1 : 0);
    auto acc = ctx_.stores.accounts->account(u.user_id);
    // Only a higher rank is refused, so equals may edit each other: a manager session (1) cannot
    // edit an admin's record (2).
    if (rank_of_staff(acc ? acc->role : "", u.role) > editor)
      return fail(Fault::forbidden, "You cannot change the staff record of someone who outranks you.");
    return {};
  }

  // Only the fields the body carries change; the checks do not depend on the record.
  static Expected<PosUser> apply_edits(PosUser u, const Body& b) {
    // Each field is optional and the first bad one ends the edit; since no check reads the record,
    // a body that passed once passes again.
    TRY(name, b.text("name", 120));
    if (name) {
      if (name->empty()) return fail(Fault::invalid, "name must not be blank.");
      u.name = *name;
    }
    TRY(role, b.text("role", 32));
    if (role) {
      if (!staff_role(*role)) return fail(Fault::invalid, "role must be one of manager, cashier, server, bartender, kitchen.");
      u.role = *role;
    }
    TRY(active, b.boolean("is_active"));
    if (active) u.is_active = *active;
    TRY(max_discount, b.number("max_discount_pct", 0, 100));
    if (max_discount) u.max_discount_pct = *max_discount;
    for (auto [key, field] : {std::pair{"can_void", &PosUser::can_void}, std::pair{"can_refund", &PosUser::can_refund},
                              std::pair{"can_open_drawer", &PosUser::can_open_drawer},
                              std::pair{"can_apply_discount", &PosUser::can_apply_discount}}) {
      TRY(v, b.boolean(key));
      if (v) u.*field = *v;
    }
    return u;
  }

  // Writes the body's changes (and a new PIN's hash) onto the record as it is now.
  std::optional<PosUser> save_edits(int64_t business_id, int64_t id, const Body& b, const std::string& pin_hash = {}) {
    // The edits are applied inside modify_pos_user to the stored record as it is then, not to the
    // copy edited() checked; dereferencing the result relies on that earlier check passing for the
    // same body.
    return staff_.modify_pos_user(business_id, id, [&](PosUser& cur) {
      cur = *apply_edits(cur, b);
      // A new PIN also clears the failure count and any lock.
      if (!pin_hash.empty()) {
        cur.pin_hash = pin_hash;
        cur.failed_pins = 0;
        cur.locked_until = 0;
      }
    });
  }

  void update(Call& c) {
    // Without a pin the record is written at once; with one, the pin is checked here and the
    // hashing and write move to the pool.
    http::with_body(c, [&](const Body& b) -> http::Result {
      TRY(u, edited(c, b));
      if (!b.has("pin")) {
        auto saved = save_edits(c.who.business_id, u.id, b);
        if (!saved) return fail(Fault::not_found, "Staff member not found.");
        return http::ok(pos_user_json(*saved));
      }
      TRY(pin, b.pin());
      // Hashing is slow: answer from the hashing pool.
      bool queued = ctx_.hashing.submit([this, respond = c.respond, business_id = c.who.business_id, id = u.id, body = b, pin] {
        try {
          auto saved = save_edits(business_id, id, body, hash_secret(pin, ctx_.hash_cost));
          if (!saved) return respond(error_response(404, "Staff member not found."));
          respond(http::ok(pos_user_json(*saved)));
        } catch (const std::exception& e) {
          std::cerr << "error: update staff: " << e.what() << std::endl;
          respond(error_response(500, "Something went wrong on the server."));
        }
      });
      if (!queued) return fail(Fault::rate_limited, kBusy);
      return http::answered_later();
    });
  }

  // Same visibility and rank checks as an edit, then only is_active changes.
  Expected<json> deactivate(const Call& c, const Body& b) {
    const auto& who = c.who;
    TRY(id, b.id("id"));
    auto u = staff_.pos_user(who.business_id, id);
    if (!u || !location_visible(locations_, who, u->location_id)) return fail(Fault::not_found, "Staff member not found.");
    TRY_VOID(may_edit(c, *u));
    auto saved = staff_.modify_pos_user(who.business_id, id, [](PosUser& cur) { cur.is_active = false; });
    if (!saved) return fail(Fault::not_found, "Staff member not found.");
    return pos_user_json(*saved);
  }

  void create(Call& c) {
    // Every field is checked before anything is written; then the account, its location access and
    // the staff record are created in that order.
    http::with_body(c, [&](const Body& b) -> http::Result {
      TRY(loc, b.id("location_id"));
      if (!location_visible(locations_, c.who, loc)) return fail(Fault::not_found, "Location not found.");
      PosUser u;
      u.business_id = c.who.business_id;
      u.location_id = loc;
      TRY(name, b.text("name", 120, true));
      u.name = *name;
      TRY(role, b.text("role", 32));
      u.role = role.value_or("cashier");
      if (!staff_role(u.role)) return fail(Fault::invalid, "role must be one of manager, cashier, server, bartender, kitchen.");
      TRY(active, b.boolean("is_active"));
      u.is_active = active.value_or(true);
      TRY(max_discount, b.number("max_discount_pct", 0, 100));
      u.max_discount_pct = max_discount.value_or(0);
      for (auto [key, field] : {std::pair{"can_void", &PosUser::can_void}, std::pair{"can_refund", &PosUser::can_refund},
                                std::pair{"can_open_drawer", &PosUser::can_open_drawer},
                                std::pair{"can_apply_discount", &PosUser::can_apply_discount}}) {
        TRY(v, b.boolean(key));
        u.*field = v.value_or(false);
      }
      std::optional<std::string> pin;
      if (b.has("pin")) {
        TRY(p, b.pin());
        pin = p;
      }
      // Staff get a member account of their own that cannot sign in to the
      // platform; they sign in at the till with their PIN.
      Account a;
      a.business_id = c.who.business_id;
      a.name = u.name;
      a.role = "member";
      a = ctx_.stores.accounts->create_account(a);
      // The account gets access to this location only, with the entry's other flags false.
      locations_.assign(a.id, LocationAccess{loc, false, false, false});
      u.user_id = a.id;
      u = staff_.create_pos_user(u);
      // Without a PIN the record is answered at once with 201.
      if (!pin) return http::ok(pos_user_json(u), 201);
      bool queued = ctx_.hashing.submit([this, respond = c.respond, u, pin = *pin]() mutable {
        try {
          staff_.set_first_pin(u.business_id, u.id, hash_secret(pin, ctx_.hash_cost));
          // "set" only makes has_pin true in the reply; the real hash is never sent.
          u.pin_hash = "set";
          respond(http::ok(pos_user_json(u), 201));
        } catch (const std::exception& e) {
          std::cerr << "error: add staff: " << e.what() << std::endl;
          respond(error_response(500, "Something went wrong on the server."));
        }
      });
      if (!queued) return fail(Fault::rate_limited, kBusy);
      return http::answered_later();
    });
  }

  // Cheap checks come first: location, record, activity and lock; a record without a PIN answers
  // as a conflict.
  void verify_pin(Call& c) {
    http::with_body(c, [&](const Body& b) -> http::Result {
      TRY(loc, b.id("location_id"));
      TRY(user_id, b.id("user_id"));
      TRY(pin, b.pin());
      if (!location_visible(locations_, c.who, loc)) return fail(Fault::not_found, "Location not found.");
      auto u = staff_.pos_user_at(c.who.business_id, user_id, loc);
      if (!u || u->pin_hash.empty()) return fail(Fault::conflict, "No PIN is set up for this person at this location yet.");
      if (!u->is_active) return fail(Fault::forbidden, "This staff member has been deactivated.");
      if (u->locked_until > now_seconds()) return fail(Fault::rate_limited, locked_message(u->locked_until));
      TRY(one_action, b.boolean("one_action"));
      // Guesses are counted per signed-in account before any hashing; a right PIN costs nothing.
      std::string budget_key = "account:" + std::to_string(c.who.user_id);
      if (!pin_attempts_.take(budget_key)) {
        long wait = pin_attempts_.retry_after(budget_key);
        return fail(Fault::rate_limited, "Too many PIN attempts from this terminal. Try again in " + std::to_string(wait) +
                                             (wait == 1 ? " second." : " seconds."));
      }
      bool queued = ctx_.hashing.submit([this, respond = c.respond, who = c.who, pos_id = u->id, pin,
                                         one_action = one_action.value_or(false), budget_key] {
        const int64_t business_id = who.business_id;
        try {
          // Read again: guesses queued before a lock took effect must not run.
          auto cur = staff_.pos_user(business_id, pos_id);
          if (!cur || cur->pin_hash.empty() || !cur->is_active)
            return respond(error_response(409, "No PIN is set up for this person at this location yet."));
          if (cur->locked_until > now_seconds()) return respond(error_response(429, locked_message(cur->locked_until)));
          if (verify_secret(pin, cur->pin_hash)) {
            // A right PIN gives its budget back, so only misses use it up.
            pin_attempts_.give_back(budget_key);
            staff_.clear_pin_failures(cur->id);
            // The staff session carries the one_action flag asked for, false when absent.
            auto session = ctx_.sessions.open(who, *cur, one_action);
            json answer = employee_json(*cur);
            answer["staff_session"] = session.id;
            answer["staff_session_expires_at"] = iso_time(session.expires_at);
            answer["one_action"] = one_action;
            return respond(http::ok(answer));
          }
          // Counts the miss; the store decides from pin_max_failures and pin_lock_seconds whether
          // this miss locks the record.
          auto f = staff_.add_pin_failure(cur->id, ctx_.pin_max_failures, ctx_.pin_lock_seconds, now_seconds());
          if (f.locked) {
            // The managers' terminals show who is locked out, and until when.
            ctx_.hub.publish_to_business(business_id, "pos:staff:locked",
                                         json{{"pos_user_id", cur->id}, {"user_id", cur->user_id}, {"name", cur->name},
                                              {"location_id", cur->location_id}, {"locked_until", iso_time(f.locked_until)},
                                              {"lock_count", f.level}, {"failed_pins", f.failures}});
            return respond(error_response(429, locked_message(f.locked_until)));
          }
          // Slow down the next guess a little more with every miss since the last lock.
          int since_lock = ctx_.pin_max_failures > 0 ? f.failures % ctx_.pin_max_failures : f.failures;
          // 400 ms per miss since the last lock, at most 2000 ms: with 5 allowed and 7 failures, 7
          // % 5 = 2 gives 800 ms.
          auto delay = std::chrono::milliseconds(400 * std::min(since_lock, 5));
          ctx_.scheduler.after(delay, [respond] { respond(error_response(403, "Incorrect PIN")); });
        } catch (const std::exception& e) {
          std::cerr << "error: verify PIN: " << e.what() << std::endl;
          respond(error_response(500, "Something went wrong on the server."));
        }
      });
      // A guess that never ran does not count against the budget.
      if (!queued) {
        pin_attempts_.give_back(budget_key);
        return fail(Fault::rate_limited, kBusy);
      }
      return http::answered_later();
    });
  }

  // Sets only a first PIN for someone on the location's active roster; a person without a staff
  // record gets one built from their account role.
  void set_pin(Call& c) {
    http::with_body(c, [&](const Body& b) -> http::Result {
      TRY(loc, b.id("location_id"));
      TRY(user_id, b.id("user_id"));
      TRY(pin, b.pin());
      TRY(name, b.text("name", 120));
      if (!location_visible(locations_, c.who, loc)) return fail(Fault::not_found, "Location not found.");
      auto roster = staff_.roster(c.who.business_id, loc);
      auto person = std::find_if(roster.begin(), roster.end(), [&](const RosterEntry& e) { return e.user_id == user_id; });
      if (person == roster.end() || !person->is_active) return fail(Fault::not_found, "Staff member not found.");
      // Only a first PIN can be set here; changing one is a manager's reset on
      // the staff screen, or anyone at the till could take over a manager's PIN.
      if (person->has_pin) return fail(Fault::conflict, "A PIN is already set for this person. A manager can reset it.");
      PosUser u;
      if (person->pos_user_id) {
        u = *staff_.pos_user(c.who.business_id, person->pos_user_id);
      } else {
        // Owners and admins without a record start as managers with every right; everyone else as
        // a cashier with none.
        bool manager = person->account_role == "owner" || person->account_role == "admin";
        u.business_id = c.who.business_id;
        u.user_id = user_id;
        u.location_id = loc;
        u.name = name && !name->empty() ? *name : person->name;
        u.role = manager ? "manager" : "cashier";
        u.can_void = u.can_refund = u.can_open_drawer = u.can_apply_discount = manager;
      }
      // Whoever is at the till could otherwise claim a manager who has no PIN
      // yet and act with their rights: anything beyond a cashier's needs a
      // manager's approval now (a manager's staff session, such as a one-action
      // PIN check) or the password of the account this till is signed in with.
      bool elevated = u.role == "manager" || u.can_void || u.can_refund || u.can_open_drawer || u.can_apply_discount;
      // A manager's PIN approves only staff below a manager; the owner's and
      // admins' own PINs, and managers', need the password of an owner or
      // admin of at least their rank: the till's own account when it is one,
      // else the owner's.
      const int rank = rank_of_staff(person->account_role, u.role);
      std::optional<std::string> password;
      int64_t approver_id = c.who.user_id;
      if (elevated) {
        if (b.has("account_password")) {
          if (!b.raw()["account_password"].is_string()) return fail(Fault::invalid, "account_password must be text.");
          password = b.raw()["account_password"].get<std::string>();
          // When the till's account is not an owner or admin of at least that rank, the password
          // is checked against the business owner's account: a till signed in as an admin (2)
          // setting up the owner (3) needs the owner's password.
          if (!c.who.manager() || rank_of_account(http::role_name(c.who.role)) < rank) {
            auto biz = ctx_.stores.accounts->business(c.who.business_id);
            if (!biz) return fail(Fault::not_found, "Location not found.");
            approver_id = biz->owner_user_id;
          }
        } else if (!trim(c.req.header("x-staff-session")).empty() && rank < 1) {
          // Only a session that meets the manager need lets the request through; the approver
          // itself is not used further.
          TRY(approver, ctx_.sessions.check(c.req, c.who, loc, http::StaffNeed::manager));
          (void)approver;
        } else {
          return fail(Fault::forbidden, rank < 1 ? "Setting up this PIN needs a manager's PIN or the business account's password."
                                                 : "Setting up this PIN needs the business account's password (the owner's or an admin's).");
        }
      }
      bool queued = ctx_.hashing.submit([this, respond = c.respond, who = c.who, u, pin, password, approver_id]() mutable {
        const int64_t business_id = who.business_id;
        try {
          if (password) {
            auto acc = ctx_.stores.accounts->account(approver_id);
            // A wrong password, or an approver account of another business or without a password,
            // is refused after a one-second delay.
            if (!acc || acc->business_id != business_id || acc->password_hash.empty() || !verify_secret(*password, acc->password_hash))
              return ctx_.scheduler.after(std::chrono::milliseconds(1000), [respond] {
                respond(error_response(403, "That is not the business account's password."));
              });
          }
          // A record built here has no id yet and is created on the pool.
          if (!u.id) {
            // Two first PINs for one person can race here: the loser meets the
            // winner's record (one per person and location) and its PIN below.
            if (auto existing = staff_.pos_user_at(business_id, u.user_id, u.location_id)) u = *existing;
            else {
              try {
                u = staff_.create_pos_user(u);
              } catch (const std::exception&) {
                auto raced = staff_.pos_user_at(business_id, u.user_id, u.location_id);
                if (!raced) throw;
                u = *raced;
              }
            }
          }
          // set_first_pin fails when a PIN already exists, so a second first PIN becomes a
          // conflict.
          if (!staff_.set_first_pin(business_id, u.id, hash_secret(pin, ctx_.hash_cost)))
            return respond(error_response(409, "A PIN is already set for this person. A manager can reset it."));
          u.pin_hash = "set";
          respond(http::ok(json{{"ok", true}, {"user", pos_user_json(u)}}));
        } catch (const std::exception& e) {
          std::cerr << "error: set PIN: " << e.what() << std::endl;
          respond(error_response(500, "Something went wrong on the server."));
        }
      });
      if (!queued) return fail(Fault::rate_limited, kBusy);
      return http::answered_later();
    });
  }

 private:
  StaffContext& ctx_;
  StaffStore& staff_;
  LocationStore& locations_;
  // One budget for every request, since one Staff object serves all routes.
  http::Throttle pin_attempts_{20, std::chrono::seconds(3)};
};

}  // namespace

std::vector<http::Route> staff_routes(StaffContext& ctx) {
  // The handlers share s and keep it alive as long as the routes; record keeps a reference to ctx,
  // which must outlive them.
  auto s = std::make_shared<Staff>(ctx);
  auto update = [s](Call& c) { s->update(c); };
  auto deactivate = [s](Call& c) {
    http::with_body(c, [&](const Body& b) { return http::json_result(s->deactivate(c, b)); });
  };
  const auto assigned = Access::with_right(Right::member, "You are not assigned to this location.");
  const auto manage = Access::with_right(Right::manage_pos_users, "You cannot manage staff at this location.")
                          .and_staff(http::StaffNeed::manager);
  const auto list_staff =
      Access::with_right(Right::manage_pos_users, "You cannot manage staff at this location.").or_own_locations();
  // The location of the staff record named by the body's id.
  http::Scope record = [&ctx](const Call& c) -> Expected<std::optional<int64_t>> {
    // Finds the location to check access against from the body's id: no valid id gives no scope,
    // an id with no record gives not found.
    auto j = json::parse(c.req.body, nullptr, false);
    std::optional<int64_t> id;
    if (j.is_object() && j.contains("id")) id = http::positive_id(j["id"]);
    if (!id) return std::optional<int64_t>();
    auto u = ctx.stores.staff->pos_user(c.who.business_id, *id);
    if (!u) return fail(Fault::not_found, "Staff member not found.");
    return std::optional(u->location_id);
  };
  // Create, PIN check and PIN setup are scoped by the body's location_id.
  auto at_location = http::scope_from_body({"location_id"});
  return {
      {"GET", "/pos/access/location-roster", assigned, [s](Call& c) { c.reply(http::json_result(s->roster(c))); }, Run::worker,
       http::scope_from_query("location_id")},
      {"GET", "/pos/users", list_staff, [s](Call& c) { c.reply(http::json_result(s->list(c))); }, Run::worker,
       http::scope_from_query("location_id")},
      {"POST", "/pos/users", manage, [s](Call& c) { s->create(c); }, Run::worker, at_location},
      {"PATCH", "/pos/users/update", manage, update, Run::worker, record},
      {"PUT", "/pos/users/update", manage, update, Run::worker, record},
      {"POST", "/pos/users/update", manage, update, Run::worker, record},
      {"PATCH", "/pos/users/deactivate", manage, deactivate, Run::worker, record},
      {"PUT", "/pos/users/deactivate", manage, deactivate, Run::worker, record},
      {"POST", "/pos/users/deactivate", manage, deactivate, Run::worker, record},
      {"POST", "/pos/users/verify-pin", assigned, [s](Call& c) { s->verify_pin(c); }, Run::worker, at_location},
      {"POST", "/pos/users/set-pin", assigned, [s](Call& c) { s->set_pin(c); }, Run::worker, at_location},
      // Ends the till's staff session (the header's); ending one that is gone is no error.
      {"POST", "/pos/users/end-session", Access::account(),
       [&ctx](Call& c) {
         // The session is named by the x-staff-session header, trimmed.
         ctx.sessions.end(c.who, trim(c.req.header("x-staff-session")));
         c.reply(http::ok(json{{"ok", true}}));
       }},
  };
}

}  // namespace halvo_server
