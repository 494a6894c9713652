/*
 * Records loyalty points for a paid order and reports a customer's balance. For the earn route,
 * order_location first resolves the order named in the body to its location, so the access rule
 * can check that the caller works there. earn then validates the fields, the order's state and
 * customer, and caps the points by what the order's payments took. The store keeps one entry per
 * order, so a repeat earn answers with the existing entry.
 */
#include "domains/loyalty/routes.hpp"

#include "common/time.hpp"
#include "http/fields.hpp"
#include "http/body.hpp"

namespace halvo_server {

using http::Access;
using http::Call;
using http::json;

namespace {

Expected<json> earn(LoyaltyContext& ctx, const Call& c, const http::Body& b) {
  Fields f(b.raw());
  // Presence is checked before the values, so a missing field is named rather than failing as a
  // bad id.
  for (auto k : {"customer_id", "order_id", "points"})
    if (!f.has(k)) return fail(Fault::invalid, std::string(k) + " is required.");
  TRY(customer, f.id("customer_id"));
  TRY(order_id, f.id("order_id"));
  TRY(points, f.whole("points", 1, 1'000'000'000));
  auto o = ctx.stores.orders->order(c.who.business_id, *order_id);
  if (!o) return fail(Fault::not_found, "Order not found.");
  if (o->status != "paid") return fail(Fault::conflict, "Order #" + std::to_string(o->number) + " is not paid.", "ORDER_NOT_PAID");
  // An order without a customer may award points to whichever customer the body gives.
  if (o->customer_id && *o->customer_id != *customer)
    return fail(Fault::invalid, "Order #" + std::to_string(o->number) + " belongs to another customer.");
  // One point per whole unit of what the order took.
  int64_t took = 0;
  for (const auto& p : ctx.stores.payments->payments(c.who.business_id, o->id)) took += p.amount;
  // Amounts are summed in hundredths, so payments of 1250 and 499 (1749 in all) allow at most 17
  // points.
  if (*points > took / 100)
    return fail(Fault::invalid, "Order #" + std::to_string(o->number) + " earns at most " + std::to_string(took / 100) + " points.");
  LoyaltyEntry e{0, c.who.business_id, *customer, o->id, *points, now_seconds()};
  auto done = ctx.stores.loyalty->earn(e);
  return json{{"id", done.entry.id},
              {"customer_id", done.entry.customer_id},
              {"order_id", done.entry.order_id},
              {"points", done.entry.points},
              {"already_earned", !done.created},
              {"balance", ctx.stores.loyalty->balance(c.who.business_id, done.entry.customer_id)},
              {"created_at", iso_time(done.entry.created_at)}};
}

Expected<json> balance(LoyaltyContext& ctx, const Call& c) {
  // Zero, negative or non-numeric ids are refused.
  auto id = http::path_id(c.req.query_value("customer_id"));
  if (!id) return fail(Fault::invalid, "customer_id must be a positive whole number.");
  auto points = ctx.stores.loyalty->balance(c.who.business_id, *id);
  return json{{"customer_id", *id}, {"points", points}, {"balance", points}};
}

}  // namespace

std::vector<http::Route> loyalty_routes(LoyaltyContext& ctx) {
  LoyaltyContext* x = &ctx;
  // Points are earned at the location of the order that was paid.
  http::Scope order_location = [x](const Call& c) -> Expected<std::optional<int64_t>> {
    // Parsed without exceptions; a missing or bad order_id gives no location, leaving earn to
    // report the field.
    auto j = json::parse(c.req.body, nullptr, false);
    std::optional<int64_t> id;
    if (j.is_object() && j.contains("order_id")) id = http::positive_id(j["order_id"]);
    if (!id) return std::optional<int64_t>();
    auto o = x->stores.orders->order(c.who.business_id, *id);
    if (!o) return fail(Fault::not_found, "Order not found.");
    return o->location_id;
  };
  return {
      {"POST", "/pos/loyalty/earn", Access::with_right(http::Right::member, "You do not work at this order's location."),
       [x](Call& c) {
         http::with_body(c, [&](const http::Body& b) -> http::Result {
           auto r = earn(*x, c, b);
           if (!r) return std::unexpected(r.error());
           // A repeat for the same order answers 200 with already_earned true; a new entry answers
           // 201.
           return http::ok(*r, (*r)["already_earned"].get<bool>() ? 200 : 201);
         });
       },
       http::Run::worker, order_location},
      {"GET", "/pos/loyalty/balance", Access::account(), [x](Call& c) { c.reply(http::json_result(balance(*x, c))); }},
  };
}

}  // namespace halvo_server
