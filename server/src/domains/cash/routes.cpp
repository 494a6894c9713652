/*
 * Serves register sessions and their cash movements over HTTP: opening and closing a terminal's
 * drawer session, listing sessions, finding a terminal's current one, and recording drops, pickups
 * and paid-ins. cash_routes builds one shared Cash object and binds its methods through small
 * adapters; each route declared with a scope also gets a Cash method that works out the location
 * the call acts on, from the terminal, the path session or the body. Writes go through
 * idempotency: key_of reads the header, the *_keyed method hands the key to the store, which keeps
 * the answer with the write, and settle replays a racing twin's answer when the write is refused.
 * Amounts are cents inside and go out through wire::money.
 */
#include "domains/cash/routes.hpp"

#include "domains/cash/service.hpp"

#include "common/money.hpp"
#include "common/wire.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "domains/idempotency/service.hpp"
#include "domains/locations/service.hpp"
#include "http/fields.hpp"
#include "http/body.hpp"

namespace halvo_server {

using http::Access;
using http::Call;
using http::json;

namespace {

using wire::money;
using wire::opt_money;
using wire::opt_id;
using wire::opt_time;

// The upper bound passed to f.money for floats, counts and movements; the till's expected and
// variance at close may also go as low as its negative.
constexpr double kMaxAmount = 1e9;
const char* const kNoOpenSession = "No open register session found.";


// The till's names for the three movements.
const char* action_of(const std::string& type) {
  // Anything other than drop or paid_out maps to adjust, so paid_in, the only other type these
  // routes create, goes out as adjust.
  return type == "drop" ? "drop" : type == "paid_out" ? "pickup" : "adjust";
}

// The id and the location each go out under two names (id and movement_id, location_id and
// branch_id) so that readers using either spelling find them; an empty reason is sent as null.
json movement_json(const CashMovement& m) {
  return json{{"id", m.id},
              {"movement_id", m.id},
              {"session_id", m.session_id},
              {"type", m.type},
              {"action", action_of(m.type)},
              {"amount", money(m.amount)},
              {"reason", m.reason.empty() ? json(nullptr) : json(m.reason)},
              {"location_id", m.location_id},
              {"branch_id", m.location_id},
              {"terminal_id", m.terminal_id},
              {"employee_id", opt_id(m.employee_id)},
              {"pos_user_id", opt_id(m.pos_user_id)},
              {"created_at", iso_time(m.created_at)}};
}

// A positive id under the first present of the keys; 0 counts as absent (a parked movement's session).
Expected<std::optional<int64_t>> id_or_zero(const Fields& f, std::initializer_list<const char*> keys) {
  // Only the first key present is looked at. A number 0 or the string "0" gives absent, just like
  // a missing key, while any other value is parsed by f.id, which reports its own errors.
  for (auto k : keys) {
    if (!f.has(k)) continue;
    const auto& v = f.raw()[k];
    if ((v.is_number() && v.get<double>() == 0) || (v.is_string() && v.get<std::string>() == "0")) return std::optional<int64_t>();
    return f.id(k);
  }
  return std::optional<int64_t>();
}

Expected<std::optional<int64_t>> query_id(const Call& c, const char* key) {
  auto v = c.req.query_value(key);
  // A missing or empty query value means no filter rather than an error.
  if (v.empty()) return std::optional<int64_t>();
  auto id = http::path_id(v);
  if (!id) return fail(Fault::invalid, std::string(key) + " must be a positive whole number.");
  return id;
}

// Holds only the context and the cash store; one instance is shared by every route closure built
// in cash_routes, so it keeps no per-request state.
class Cash {
 public:
  explicit Cash(CashContext& ctx) : ctx_(ctx), store_(*ctx.stores.cash) {}

  // ---- scopes: the location a call acts on

  Expected<std::optional<int64_t>> terminal_location(const Call& c) {
    // A scope gets only the Call, so the body is parsed here on its own. A body that is not a JSON
    // object, or that has no usable terminal_id, gives no scope and leaves the error to
    // open_keyed.
    auto b = json::parse(c.req.body, nullptr, false);
    if (!b.is_object()) return std::optional<int64_t>();
    Fields f(b);
    auto t = f.id("terminal_id");
    if (!t || !*t) return std::optional<int64_t>();  // the handler answers for the field
    auto term = ctx_.stores.terminals->terminal(c.who.business_id, **t);
    if (!term) return fail(Fault::not_found, "Terminal not found.");
    return std::optional(term->location_id);
  }

  Expected<std::optional<int64_t>> path_session_location(const Call& c) {
    // An unparsable or unknown path id fails here with the same not-found that close_keyed gives.
    TRY(s, path_session(c));
    return std::optional(s.location_id);
  }

  Expected<std::optional<int64_t>> query_session_location(const Call& c) {
    TRY(id, query_id(c, "session_id"));
    // Without session_id there is no scope, and movements then answers that the id is required.
    if (!id) return std::optional<int64_t>();
    auto s = store_.session(c.who.business_id, *id);
    if (!s) return fail(Fault::not_found, "Register session not found.");
    return std::optional(s->location_id);
  }

  Expected<std::optional<int64_t>> movement_location(const Call& c) {
    auto b = json::parse(c.req.body, nullptr, false);
    if (!b.is_object()) return std::optional<int64_t>();
    // Only a not-found from movement_session is passed on. Other failures, such as a malformed id
    // or no open session (a conflict), give no scope, and move_keyed reports them itself.
    auto s = movement_session(c, Fields(b));
    if (!s) {
      if (s.error().fault == Fault::not_found) return std::unexpected(s.error());
      return std::optional<int64_t>();  // the handler answers
    }
    return std::optional(s->location_id);
  }

  // ---- handlers

  http::Result open(const Call& c, const http::Body& b) {
    // key_of fails on a malformed Idempotency-Key before anything is read. open_keyed runs before
    // settle is called, and settle replays a twin's stored answer only if that write was refused.
    TRY(key, idempotency::key_of(c.req, c.who.business_id));
    return idempotency::settle(*ctx_.stores.idempotency, key, open_keyed(c, b, key));
  }

  http::Result open_keyed(const Call& c, const http::Body& b, const std::optional<IdempotencyKey>& key) {
    Fields f(b.raw());
    // terminal_id is required here, while other routes treat a missing id as no filter.
    if (!f.has("terminal_id")) return fail(Fault::invalid, "terminal_id is required.");
    TRY(terminal_id, f.id("terminal_id"));
    auto term = ctx_.stores.terminals->terminal(c.who.business_id, *terminal_id);
    if (!term) return fail(Fault::not_found, "Terminal not found.");
    // location_id and branch_id may be left out, but when given each must equal the terminal's
    // location; the session always takes the terminal's location.
    for (auto k : {"location_id", "branch_id"}) {
      TRY(loc, f.id(k));
      if (loc && *loc != term->location_id) return fail(Fault::invalid, std::string(k) + " is not the terminal's location.");
    }
    std::optional<int64_t> float_cents;
    // The first of these keys present sets the float, so a body with both float and amount uses
    // float; with none of them the float is 0.
    for (auto k : {"opening_float", "opening_amount", "float", "amount"})
      if (f.has(k)) {
        TRY(v, f.money(k, kMaxAmount));
        float_cents = v;
        break;
      }
    TRY(notes, f.text("notes", 500));
    RegisterSession s;
    s.business_id = c.who.business_id;
    s.location_id = term->location_id;
    s.terminal_id = term->id;
    s.opening_float = float_cents.value_or(0);
    // opened_by is the staff member signed in at the till, and stays empty when the call has no
    // staff session.
    if (c.staff) s.opened_by = c.staff->pos_user_id;
    s.opened_at = now_seconds();
    s.notes = notes.value_or("");
    // The store records the answer with the key in the same write: 201 for a new session, 200 when
    // the terminal already had one open, which opened_json marks with already_open.
    auto r = store_.open_session(s, key, [](const OpenedSession& o) { return StoredAnswer{o.created ? 201 : 200, opened_json(o).dump()}; });
    // A key already seen answers with the stored reply, or with a 422 when it came with a
    // different request.
    if (auto* seen = std::get_if<SeenKey>(&r)) return idempotency::replay(*seen);
    const auto& o = std::get<OpenedSession>(r);
    return http::ok(opened_json(o), o.created ? 201 : 200);
  }

  Expected<json> list(const Call& c) {
    SessionQuery q;
    q.business_id = c.who.business_id;
    TRY(terminal, query_id(c, "terminal_id"));
    q.terminal_id = terminal;
    TRY(loc, query_id(c, "location_id"));
    TRY(branch, query_id(c, "branch_id"));
    // location_id wins over branch_id when both are given.
    q.location_id = loc ? loc : branch;
    auto status = trim(c.req.query_value("status"));
    // An empty status or "all" means no status filter.
    if (!status.empty() && status != "all") {
      if (status != "open" && status != "closed") return fail(Fault::invalid, "status must be open or closed.");
      q.status = status;
    }
    if (auto v = c.req.query_value("limit"); !v.empty()) {
      auto n = http::path_id(v);
      // path_id rejects zero and negatives, so limit is 1 to 200, and 50 when it is not given.
      if (!n || *n > 200) return fail(Fault::invalid, "limit must be a whole number from 1 to 200.");
      q.limit = *n;
    }
    // Managers get nullopt, meaning every location; anyone else is limited to the locations they
    // have access to.
    q.locations = my_locations(c.who);
    json out = json::array();
    for (const auto& s : store_.sessions(q)) out.push_back(session_json(s));
    return json{{"sessions", out}};
  }

  Expected<json> current(const Call& c) {
    // Without terminal_id this answers the newest open session the caller may see, because the
    // store lists open sessions first, newest first, and limit is 1. Nothing found is a null
    // session, not an error.
    TRY(terminal, query_id(c, "terminal_id"));
    SessionQuery q;
    q.business_id = c.who.business_id;
    q.terminal_id = terminal;
    q.status = "open";
    q.limit = 1;
    q.locations = my_locations(c.who);
    auto found = store_.sessions(q);
    return json{{"session", found.empty() ? json(nullptr) : session_json(found[0])}};
  }

  http::Result close(const Call& c, const http::Body& b) {
    TRY(key, idempotency::key_of(c.req, c.who.business_id));
    return idempotency::settle(*ctx_.stores.idempotency, key, close_keyed(c, b, key));
  }

  http::Result close_keyed(const Call& c, const http::Body& b, const std::optional<IdempotencyKey>& key) {
    TRY(s, path_session(c));
    Fields f(b.raw());
    // closing_float is preferred over counted_cash, and either one carries the counted cash.
    const char* counted_key = f.has("closing_float") ? "closing_float" : f.has("counted_cash") ? "counted_cash" : nullptr;
    if (!counted_key) return fail(Fault::invalid, "closing_float is required.");
    TRY(counted, f.money(counted_key, kMaxAmount));
    // expected and variance are the till's own optional figures and may be negative. The store
    // keeps them as client_expected and client_variance beside the figures it works out itself.
    TRY(expected, b.money("expected", -kMaxAmount, kMaxAmount));
    TRY(variance, b.money("variance", -kMaxAmount, kMaxAmount));
    std::optional<int64_t> by;
    if (c.staff) by = c.staff->pos_user_id;
    // path_session only checks that the session exists. Whether it is still open is decided by the
    // store inside its transaction, which reports not_found or already_closed.
    auto r = store_.close_session(c.who.business_id, s.id, *counted, by, expected, variance, now_seconds(), key,
                                  [](const ClosedSession& d) { return StoredAnswer{200, session_json(d.session).dump()}; });
    if (auto* seen = std::get_if<SeenKey>(&r)) return idempotency::replay(*seen);
    const auto& d = std::get<ClosedSession>(r);
    if (d.outcome == CloseOutcome::not_found) return fail(Fault::not_found, "Register session not found.");
    // A second close is a conflict carrying the SESSION_CLOSED code, so a client can tell it apart
    // from other conflicts.
    if (d.outcome == CloseOutcome::already_closed)
      return fail(Fault::conflict, "This register session is already closed.", "SESSION_CLOSED");
    return http::ok(session_json(d.session));
  }

  http::Result move(const Call& c, const http::Body& b, const char* type) {
    TRY(key, idempotency::key_of(c.req, c.who.business_id));
    // type is fixed by the route, not read from the body.
    return idempotency::settle(*ctx_.stores.idempotency, key, move_keyed(c, b, type, key));
  }

  http::Result move_keyed(const Call& c, const http::Body& b, const char* type, const std::optional<IdempotencyKey>& key) {
    Fields f(b.raw());
    if (!f.has("amount")) return fail(Fault::invalid, "amount is required.");
    TRY(amount, f.money("amount", kMaxAmount));
    // Zero and negative amounts are refused, because the movement type, not the sign, decides the
    // direction: expected() subtracts drops and paid_outs and adds paid_ins.
    if (*amount <= 0) return fail(Fault::invalid, "amount must be greater than zero.");
    TRY(reason, f.text("reason", 500));
    TRY(employee, f.id("employee_id"));
    // The session is resolved after the field checks, so a bad amount is reported before a missing
    // session.
    TRY(s, movement_session(c, f));
    CashMovement m;
    m.business_id = c.who.business_id;
    m.session_id = s.id;
    m.location_id = s.location_id;
    m.terminal_id = s.terminal_id;
    m.type = type;
    m.amount = *amount;
    m.reason = reason.value_or("");
    m.employee_id = employee;
    if (c.staff) m.pos_user_id = c.staff->pos_user_id;
    m.created_by = c.who.user_id;
    m.created_at = now_seconds();
    // The stored answer includes expected_cash with this movement counted, so a replay reports the
    // same figure even after later movements.
    auto answer = [](const MovementResult& r) { return StoredAnswer{201, moved_json(r).dump()}; };
    auto r = store_.add_movement(m, key, answer);
    if (auto* seen = std::get_if<SeenKey>(&r)) return idempotency::replay(*seen);
    const auto& done = std::get<MovementResult>(r);
    if (done.outcome == MoveOutcome::not_found) return fail(Fault::not_found, "Register session not found.");
    // A named session that has closed reaches this point, because movement_session does not check
    // its status.
    if (done.outcome == MoveOutcome::session_closed)
      return fail(Fault::conflict, "This register session is closed.", "SESSION_CLOSED");
    return http::ok(moved_json(done), 201);
  }

  Expected<json> movements(const Call& c) {
    TRY(id, query_id(c, "session_id"));
    // Unlike the list filters, session_id is required here.
    if (!id) return fail(Fault::invalid, "session_id is required.");
    json out = json::array();
    for (const auto& m : store_.movements(c.who.business_id, *id)) out.push_back(movement_json(m));
    return json{{"session_id", *id}, {"movements", out}};
  }

 private:
  static json opened_json(const OpenedSession& o) {
    json j = session_json(o.session);
    // already_open is the inverse of created, so the till can tell a fresh session from one it
    // reused.
    j["already_open"] = !o.created;
    return j;
  }

  static json moved_json(const MovementResult& r) {
    json j = movement_json(r.movement);
    // expected_cash is the session's figure returned by the store with this movement included.
    j["expected_cash"] = money(r.expected_cash);
    return j;
  }

  Expected<RegisterSession> path_session(const Call& c) {
    auto id = http::path_id(c.params[0]);
    // An unparsable path id skips the lookup and reads as not found, the same answer as an unknown
    // id.
    auto s = id ? store_.session(c.who.business_id, *id) : std::nullopt;
    if (!s) return fail(Fault::not_found, "Register session not found.");
    return *s;
  }

  // The session a movement goes to: the one named, else the till's open one.
  Expected<RegisterSession> movement_session(const Call& c, const Fields& f) {
    // A named session is used even when it is closed; the store then refuses the movement with
    // session_closed.
    TRY(named, id_or_zero(f, {"session_id"}));
    if (named) {
      auto s = store_.session(c.who.business_id, *named);
      if (!s) return fail(Fault::not_found, "Register session not found.");
      return *s;
    }
    TRY(terminal, id_or_zero(f, {"terminal_id"}));
    // branch_id is checked before location_id. The terminal and the location are checked for
    // existence so that a wrong id reads as not found instead of as no open session.
    TRY(loc, id_or_zero(f, {"branch_id", "location_id"}));
    if (terminal && !ctx_.stores.terminals->terminal(c.who.business_id, *terminal))
      return fail(Fault::not_found, "Terminal not found.");
    if (loc && !ctx_.stores.locations->location(c.who.business_id, *loc)) return fail(Fault::not_found, "Location not found.");
    // named is nullopt because a named session was handled above. open_session_for tries the
    // terminal's open session, then the location's only open one; a location with two open
    // sessions and no terminal given finds none and answers NO_OPEN_SESSION.
    auto s = open_session_for(store_, c.who.business_id, std::nullopt, terminal, loc);
    if (!s) return fail(Fault::conflict, kNoOpenSession, "NO_OPEN_SESSION");
    return *s;
  }

  // A member sees the sessions of the locations they work at.
  std::optional<std::vector<int64_t>> my_locations(const http::Caller& who) {
    // A member with no location access gets an empty list, which the query reads as no locations,
    // not all of them.
    if (who.manager()) return std::nullopt;
    std::vector<int64_t> out;
    for (const auto& a : ctx_.stores.locations->access_of(who.user_id)) out.push_back(a.location_id);
    return out;
  }

  CashContext& ctx_;
  CashStore& store_;
};

}  // namespace

json session_json(const RegisterSession& s) {
  bool open = s.status == "open";
  // An open session's expected cash is worked out from its totals, and a closed one reports the
  // figure fixed at close, falling back to the computed one. For example, float 10000 + sales 5000
  // - drops 2000 - paid outs 500 + paid ins 0 - refunds 300 gives 12200 cents.
  int64_t expected = open ? s.expected() : s.expected_at_close.value_or(s.expected());
  return json{{"id", s.id},
              {"session_id", s.id},
              {"status", s.status},
              {"location_id", s.location_id},
              {"branch_id", s.location_id},
              {"terminal_id", s.terminal_id},
              {"opening_float", money(s.opening_float)},
              {"opened_by", opt_id(s.opened_by)},
              {"opened_at", iso_time(s.opened_at)},
              {"notes", s.notes},
              {"cash_sales", money(s.cash_sales)},
              {"cash_drops", money(s.drops)},
              {"paid_outs", money(s.paid_outs)},
              {"paid_ins", money(s.paid_ins)},
              {"cash_refunds", money(s.cash_refunds)},
              {"expected_cash", money(expected)},
              {"closing_float", opt_money(s.counted)},
              {"counted_cash", opt_money(s.counted)},
              {"variance", opt_money(s.variance)},
              {"client_expected", opt_money(s.client_expected)},
              {"client_variance", opt_money(s.client_variance)},
              {"closed_by", opt_id(s.closed_by)},
              {"closed_at", opt_time(s.closed_at)}};
}


std::vector<http::Route> cash_routes(CashContext& ctx) {
  // A single Cash is shared through shared_ptr by all the closures, so it lives as long as any
  // route does.
  auto s = std::make_shared<Cash>(ctx);
  // The adapters bind Cash methods: scope wraps a location finder as an http::Scope, body runs a
  // handler once with_body has the request body, json_of replies with an Expected<json>, and
  // movement fixes the movement type.
  auto scope = [s](Expected<std::optional<int64_t>> (Cash::*fn)(const Call&)) -> http::Scope {
    return [s, fn](const Call& c) { return ((*s).*fn)(c); };
  };
  auto body = [s](http::Result (Cash::*fn)(const Call&, const http::Body&)) {
    return [s, fn](Call& c) { http::with_body(c, [&](const http::Body& b) { return ((*s).*fn)(c, b); }); };
  };
  auto json_of = [s](Expected<json> (Cash::*fn)(const Call&)) {
    return [s, fn](Call& c) { c.reply(http::json_result(((*s).*fn)(c))); };
  };
  auto movement = [s](const char* type) {
    return [s, type](Call& c) { http::with_body(c, [&](const http::Body& b) { return s->move(c, b, type); }); };
  };
  // The drawer is worked by whoever is signed in at the till, at the location it belongs to.
  const auto at_till = Access::with_right(http::Right::member, "You do not work at this location.").and_staff(http::StaffNeed::anyone);
  const auto here = Access::with_right(http::Right::member, "You do not work at this location.");
  using http::Run;
  // list and current need only an account and narrow their results through my_locations; pickup
  // records paid_out and adjust records paid_in.
  return {
      {"GET", "/pos/sessions", Access::account(), json_of(&Cash::list)},
      {"GET", "/pos/sessions/current", Access::account(), json_of(&Cash::current)},
      {"POST", "/pos/sessions/open", at_till, body(&Cash::open), Run::worker, scope(&Cash::terminal_location)},
      {"POST", "/pos/sessions/*/close", at_till, body(&Cash::close), Run::worker, scope(&Cash::path_session_location)},
      {"GET", "/pos/cash/movements", here, json_of(&Cash::movements), Run::worker, scope(&Cash::query_session_location)},
      {"POST", "/pos/cash/drop", at_till, movement("drop"), Run::worker, scope(&Cash::movement_location)},
      {"POST", "/pos/cash/pickup", at_till, movement("paid_out"), Run::worker, scope(&Cash::movement_location)},
      {"POST", "/pos/cash/adjust", at_till, movement("paid_in"), Run::worker, scope(&Cash::movement_location)},
  };
}

}  // namespace halvo_server
