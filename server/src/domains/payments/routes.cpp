/*
 * Serves the two POST routes for charging an order and splitting it. Each request takes an
 * idempotency key from the request, reads the body into a ChargeRequest or SplitRequest, and hands
 * it to PaymentService. The outcome passes through idempotency::settle with that key. When the
 * service reports a key already seen, the stored answer is replayed. Access is checked against the
 * order's own location, which is found by loading the order named in the path.
 */
#include "domains/payments/routes.hpp"

#include <algorithm>
#include <set>

#include "common/money.hpp"
#include "common/wire.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "domains/cash/service.hpp"
#include "domains/idempotency/service.hpp"
#include "http/fields.hpp"
#include "domains/orders/service.hpp"
#include "domains/payments/service.hpp"
#include "http/body.hpp"

namespace halvo_server {

using http::Access;
using http::Call;
using http::json;

namespace {

using wire::money;
using wire::opt_id;
using wire::opt_money;

// This is the upper bound handed to Fields::money for every amount read from a body.
constexpr double kMaxAmount = 1e9;
constexpr int64_t kMaxParts = kMaxSplitParts;
// These are the accepted payment methods. Input is lowercased before it is looked up here.
const std::set<std::string> kMethods = {"cash", "card", "qr", "gift_card", "other"};


// The payment appears under both "id" and "payment_id". Every amount is written through money, and
// amount_tendered is null when the till gave none.
json payment_json(const Payment& p) {
  json tenders = json::array();
  for (const auto& t : p.tenders) tenders.push_back({{"method", t.method}, {"amount", money(t.amount)}});
  return json{{"id", p.id},
              {"payment_id", p.id},
              {"order_id", p.order_id},
              {"payment_method", p.method},
              {"amount_paid", money(p.amount)},
              {"order_total", money(p.order_total)},
              {"tax", money(p.tax)},
              {"tip", money(p.tip)},
              {"cash", money(p.cash)},
              {"card", money(p.card)},
              {"amount_tendered", opt_money(p.tendered)},
              {"change", money(p.change)},
              {"tenders", tenders},
              {"session_id", opt_id(p.session_id)},
              {"terminal_id", opt_id(p.terminal_id)},
              {"location_id", opt_id(p.location_id)},
              {"created_at", iso_time(p.created_at)}};
}

// Only the first key present is read, so a body carrying both "tip" and "tip_amount" uses "tip".
// When no key is present the result is an empty optional, not a refusal.
Expected<std::optional<int64_t>> any_money(const Fields& f, std::initializer_list<const char*> keys) {
  for (auto k : keys)
    if (f.has(k)) return f.money(k, kMaxAmount);
  return std::optional<int64_t>();
}

// The text is lowercased before the check, so "Card" is accepted as "card". Any other value is
// refused, with the refusal naming the field.
Expected<std::string> method_of(const Fields& f, const char* key) {
  TRY(m, f.text(key, 32, true));
  std::string method = to_lower(*m);
  if (!kMethods.contains(method)) return fail(Fault::invalid, std::string(key) + " must be cash, card, qr, gift_card or other.");
  return method;
}

// The tender lines of a multi-pay charge, when the till sends them.
Expected<std::vector<Tender>> read_tenders(const json& body) {
  // "tenders" is looked at before "payments". Once one of them holds a non-null value, the break
  // means the other is never read. A missing or null key just moves on to the next one.
  std::vector<Tender> out;
  for (auto key : {"tenders", "payments"}) {
    if (!body.contains(key) || body[key].is_null()) continue;
    if (!body[key].is_array() || body[key].size() > 50) return fail(Fault::invalid, std::string(key) + " must be a list of at most 50 lines.");
    for (std::size_t i = 0; i < body[key].size(); ++i) {
      const auto& line = body[key][i];
      // The prefix, such as "tenders[2].", names the line in refusals and is passed to Fields so
      // its own messages name it too.
      std::string prefix = std::string(key) + "[" + std::to_string(i) + "].";
      if (!line.is_object()) return fail(Fault::invalid, prefix + " must be an object.");
      Fields f(line, prefix);
      TRY(method, method_of(f, "method"));
      if (!f.has("amount")) return fail(Fault::invalid, prefix + "amount is required.");
      TRY(amount, f.money("amount", kMaxAmount));
      // Every line is validated, but only lines with a positive amount are kept. A zero line
      // therefore adds nothing to the sum the service checks against amount_paid.
      if (*amount > 0) out.push_back(Tender{method, *amount});
    }
    break;
  }
  return out;
}

// Holds the routes' context and one PaymentService built from its stores and hub. Route handlers
// share a single instance.
class Payments {
 public:
  explicit Payments(PaymentsContext& ctx)
      : ctx_(ctx), charges_({ctx.stores.cash, ctx.stores.orders, ctx.stores.payments, ctx.stores.terminals}, ctx.hub) {}

  // This is the scope used by the access check. An order that cannot be found refuses the call as
  // not found before any right is checked.
  Expected<std::optional<int64_t>> order_location(const Call& c) {
    TRY(o, find(c));
    return o.location_id;
  }

  // The key is read first. charge_keyed then does the work, and settle is given both the key and
  // the outcome.
  http::Result charge(const Call& c, const http::Body& b) {
    TRY(key, idempotency::key_of(c.req, c.who.business_id));
    return idempotency::settle(*ctx_.stores.idempotency, key, charge_keyed(c, b, key));
  }

  // amount_paid and the method are required. The tip, the cash handed over and the change each
  // accept several field names. The answer lambda stores a 200 with the same JSON as the live
  // reply, so a repeated key replays an identical body.
  http::Result charge_keyed(const Call& c, const http::Body& b, const std::optional<IdempotencyKey>& key) {
    Fields f(b.raw());
    TRY(method, method_of(f, "payment_method"));
    if (!f.has("amount_paid")) return fail(Fault::invalid, "amount_paid is required.");
    TRY(paid, f.money("amount_paid", kMaxAmount));
    TRY(tip_given, any_money(f, {"tip", "tip_amount"}));
    TRY(tendered, any_money(f, {"amount_tendered", "amount_received", "tendered"}));
    TRY(change_given, any_money(f, {"change", "change_due"}));
    TRY(tenders, read_tenders(b.raw()));
    TRY(terminal, f.id("terminal_id"));
    TRY(named_session, f.id("session_id"));
    TRY(id, order_id(c));
    ChargeRequest in{method, *paid, tip_given, tendered, change_given, std::move(tenders), terminal, named_session};
    TRY(r, charges_.charge(c.who, id, in, key,
                           [](const Charged& done) { return StoredAnswer{200, charged_json(done).dump()}; }));
    if (auto* seen = std::get_if<SeenKey>(&r)) return idempotency::replay(*seen);
    return http::ok(charged_json(std::get<Charged>(r)));
  }

  // By the backend's line ids (one list per part: the first stays, each
  // other becomes an order of its own), or evenly: the amounts of each part.
  http::Result split(const Call& c, const http::Body& b) {
    TRY(key, idempotency::key_of(c.req, c.who.business_id));
    return idempotency::settle(*ctx_.stores.idempotency, key, split_keyed(c, b, key));
  }

  // parts, when given, must be a whole number from 2 to kMaxParts. splits is read only when it is
  // an array and is ignored otherwise. Each id keeps its raw JSON text, so a refusal can quote
  // what the till sent even when positive_id yields no id.
  http::Result split_keyed(const Call& c, const http::Body& b, const std::optional<IdempotencyKey>& key) {
    Fields f(b.raw());
    SplitRequest in;
    TRY(parts, f.whole("parts", 2, kMaxParts));
    in.parts = parts;
    TRY(id, order_id(c));
    const json& raw = b.raw();
    if (raw.contains("splits") && raw["splits"].is_array()) {
      const json& splits = raw["splits"];
      // Up to kMaxParts + 1 groups are read, so the service's own limit check still sees an
      // over-long list and refuses it.
      for (std::size_t i = 0; i < splits.size() && i <= static_cast<std::size_t>(kMaxParts); ++i) {
        if (!splits[i].is_array()) return fail(Fault::invalid, "splits[" + std::to_string(i) + "] must be a list of item ids.");
        std::vector<GivenId> group;
        for (const auto& v : splits[i]) group.push_back(GivenId{http::positive_id(v), v.dump()});
        in.splits.push_back(std::move(group));
      }
    }
    TRY(r, charges_.split(c.who, id, in, key, [](const Split& made) { return StoredAnswer{201, split_json(made.orders).dump()}; }));
    if (auto* seen_key = std::get_if<SeenKey>(&r)) return idempotency::replay(*seen_key);
    const auto& made = std::get<Split>(r);
    // Empty amounts means a split by lines, which answers 201 with every order. An even split
    // answers 200 with the unchanged order, the part count and each part's amount.
    if (made.amounts.empty()) return http::ok(split_json(made.orders), 201);
    json amounts = json::array();
    for (auto a : made.amounts) amounts.push_back(money(a));
    const json one = order_json(made.orders[0]);
    return http::ok(json{{"order", one}, {"orders", json::array({one})}, {"parts", made.amounts.size()}, {"amounts", amounts}});
  }

 private:
  // The reply is the paid order's JSON, with the payment and the loyalty points earned added to
  // it.
  static json charged_json(const Charged& c) {
    json j = order_json(c.order);
    j["payment"] = payment_json(c.result.payment);
    j["loyalty_points_earned"] = c.result.loyalty_points;
    return j;
  }

  // A path id that does not parse is refused as not found, the same as a missing order.
  static Expected<int64_t> order_id(const Call& c) {
    auto id = http::path_id(c.params[0]);
    if (!id) return fail(Fault::not_found, "Order not found.");
    return *id;
  }

  // The first order is also given alone under "order", and "parts" counts all of them.
  static json split_json(const std::vector<Order>& orders) {
    json all = json::array();
    for (const auto& o : orders) all.push_back(order_json(o));
    return json{{"order", all[0]}, {"orders", all}, {"parts", orders.size()}};
  }

  // The order is looked up within the caller's business, so another business's order is not found.
  Expected<Order> find(const Call& c) {
    auto id = http::path_id(c.params[0]);
    auto o = id ? ctx_.stores.orders->order(c.who.business_id, *id) : std::nullopt;
    if (!o) return fail(Fault::not_found, "Order not found.");
    return *o;
  }

  PaymentsContext& ctx_;
  PaymentService charges_;
};

}  // namespace

// One Payments object is shared by both routes through a shared_ptr captured in each lambda. The
// body helper turns a member function into a handler that runs once the request body has been
// read.
std::vector<http::Route> payment_routes(PaymentsContext& ctx) {
  auto s = std::make_shared<Payments>(ctx);
  auto body = [s](http::Result (Payments::*fn)(const Call&, const http::Body&)) {
    return [s, fn](Call& c) { http::with_body(c, [&](const http::Body& b) { return ((*s).*fn)(c, b); }); };
  };
  http::Scope order_location = [s](const Call& c) { return s->order_location(c); };
  const auto here = Access::with_right(http::Right::member, "You do not work at this order's location.");
  return {
      {"POST", "/pos/orders/*/payment", here, body(&Payments::charge), http::Run::worker, order_location},
      {"POST", "/pos/orders/*/split", here, body(&Payments::split), http::Run::worker, order_location},
  };
}

}  // namespace halvo_server
