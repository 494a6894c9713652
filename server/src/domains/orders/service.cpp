/*
 * Applies the order rules between the routes and the store. Each change reads the order, checks
 * its status, edits it and hands it to save, which writes it under an optional idempotency key and
 * publishes a live event only when a write took place. New lines are priced from the menu as it
 * stood at the sale, and staff approval is asked for only when a price or discount differs.
 * PricedOrders wraps another store and reworks every order's figures with price_order on each read
 * and write.
 */
#include "domains/orders/service.hpp"

#include <algorithm>

#include "common/money.hpp"
#include "common/time.hpp"
#include "domains/locations/service.hpp"

namespace halvo_server {

namespace {

// Reported when the store hands back no saved order, which the version kept for compare-and-set
// allows when the order changed after it was read.
const char* const kChanged = "The order was changed at the same time. Please try again.";

// Only voided, cancelled and refunded are final here; a paid order passes, so it can still be
// reopened.
Expected<void> may_change(const Order& o) {
  if (o.status == "voided" || o.status == "cancelled" || o.status == "refunded")
    return fail(Fault::conflict, "Order #" + std::to_string(o.number) + " is " + o.status + " and can no longer change.");
  return {};
}

Expected<void> still_open(const Order& o) {
  if (!active_status(o.status)) return fail(Fault::conflict, "Order #" + std::to_string(o.number) + " is " + o.status + ".");
  return {};
}

}  // namespace

Expected<idempotency::Keyed<Order>> OrderService::create(const Caller& who, NewOrder in, const StaffAtTill& staff,
                                                         const std::optional<IdempotencyKey>& key,
                                                         const idempotency::AnswerOf<Order>& answer) {
  Order o = std::move(in.order);
  o.business_id = who.business_id;
  if (o.location_id && !location_visible(*st_.locations, who, *o.location_id)) return fail(Fault::not_found, "Location not found.");
  if (o.session_id) {
    auto s = st_.cash->session(who.business_id, *o.session_id);
    if (!s) return fail(Fault::not_found, "Register session not found.");
    // The session must belong to the business, and it is matched against a location only when the
    // order names one.
    if (o.location_id && s->location_id != *o.location_id)
      return fail(Fault::invalid, "session_id is a register session of another location.");
  }
  TRY(lines, priced(who, in.lines, in.rung_up_at, o.location_id, staff));
  o.items = std::move(lines);
  o.created_by = who.user_id;
  o.created_at = o.updated_at = now_seconds();
  auto r = st_.orders->create_order(std::move(o), key, answer);
  // The event goes out only for a newly made order; a replayed key publishes nothing.
  if (auto* made = std::get_if<Order>(&r)) publish(*made, "pos:order:created");
  return r;
}

OrderPage OrderService::list(const Caller& who, OrderQuery q) {
  q.business_id = who.business_id;
  // With no location named, a caller who is not a manager sees only their own locations; for a
  // manager, own_locations gives no restriction.
  if (!q.location_id) q.locations = own_locations(who);
  return st_.orders->orders(q);
}

std::vector<Order> OrderService::held(const Caller& who, std::optional<int64_t> location) {
  auto mine = own_locations(who);
  std::vector<Order> out;
  for (auto& o : st_.orders->held_orders(who.business_id, location)) {
    // For such a caller, an order with no location is left out, as is one at a location they do
    // not work at.
    if (mine && (!o.location_id || std::find(mine->begin(), mine->end(), *o.location_id) == mine->end())) continue;
    out.push_back(std::move(o));
  }
  return out;
}

Expected<Order> OrderService::find(const Caller& who, int64_t id) {
  auto o = st_.orders->order(who.business_id, id);
  if (!o) return fail(Fault::not_found, "Order not found.");
  return *o;
}

OrderService::Saved OrderService::set_status(const Caller& who, int64_t id, std::string to,
                                             const Expected<std::string>& reason, const StaffAtTill& staff,
                                             const idempotency::AnswerOf<Order>& answer) {
  TRY(o, find(who, id));
  // An empty status means pending, which is also how a paid order is reopened.
  if (to.empty()) to = "pending";
  if (!known_status(to)) return fail(Fault::invalid, "status is not an order status.");
  if (to == "voided") return fail(Fault::invalid, "Void an order with its reason through the void operation.");
  if (to == "refunded") return fail(Fault::invalid, "Refunds go through the refund operation.");
  if (to == "paid") return fail(Fault::invalid, "Only a charge marks an order paid.", "CHARGE_REQUIRED");
  // Asking for the status the order already has returns it unsaved, before may_change, so setting
  // a cancelled order to cancelled succeeds with no event.
  if (o.status == to) return idempotency::Keyed<Order>(o);
  TRY_VOID(may_change(o));
  // From paid, only pending is allowed: asking a paid order for cancelled is refused here, before
  // the cancel rules run.
  if (o.status == "paid") {
    if (to != "pending") return fail(Fault::conflict, "A paid order can only be reopened (status pending).");
    // Reopening is the voiding right of whoever is at the till, not the account's role.
    TRY(actor, staff(o.location_id, StaffNeed::can_void));
    (void)actor;
    o.paid_at.reset();
  }
  if (to == "cancelled") {
    // Cancelling is a void: the same right, and a reason.
    if (!reason) return std::unexpected(reason.error());
    TRY(actor, staff(o.location_id, StaffNeed::can_void));
    (void)actor;
    o.void_reason = *reason;
    o.voided_at = now_seconds();
  }
  o.status = to;
  if (to == "sent") o.sent_at = now_seconds();
  // preparing gets its own event name; every other status sends pos:order:updated.
  return save(o, to == "preparing" ? "pos:order:preparing" : "pos:order:updated", std::nullopt, answer);
}

OrderService::Saved OrderService::void_order(const Caller& who, int64_t id, const std::string& reason,
                                             const idempotency::AnswerOf<Order>& answer) {
  TRY(o, find(who, id));
  if (o.status == "voided") return idempotency::Keyed<Order>(o);
  TRY_VOID(may_change(o));
  // may_change has already refused cancelled and refunded, and voided returned above, so paid is
  // the closed status this refuses.
  if (!active_status(o.status)) return fail(Fault::conflict, "A paid order cannot be voided; refund it instead.");
  o.status = "voided";
  o.void_reason = reason;
  o.voided_at = now_seconds();
  return save(o, "pos:order:updated", std::nullopt, answer);
}

OrderService::Saved OrderService::move(const Caller& who, int64_t id, const std::string& to,
                                       const idempotency::AnswerOf<Order>& answer) {
  TRY(o, find(who, id));
  TRY_VOID(may_change(o));
  TRY_VOID(still_open(o));
  // to is not checked here; the routes pass only held or sent.
  o.status = to;
  if (to == "sent") o.sent_at = now_seconds();
  return save(o, "pos:order:updated", std::nullopt, answer);
}

OrderService::Saved OrderService::transfer(const Caller& who, int64_t id, int64_t table,
                                           const idempotency::AnswerOf<Order>& answer) {
  TRY(o, find(who, id));
  TRY_VOID(may_change(o));
  TRY_VOID(still_open(o));
  o.table_id = table;
  return save(o, "pos:order:updated", std::nullopt, answer);
}

OrderService::Saved OrderService::add_items(const Caller& who, int64_t id, std::vector<AskedLine> lines,
                                            std::optional<int64_t> rung_up_at, const StaffAtTill& staff,
                                            const std::optional<IdempotencyKey>& key,
                                            const idempotency::AnswerOf<Order>& answer) {
  TRY(o, find(who, id));
  TRY_VOID(may_change(o));
  TRY_VOID(still_open(o));
  // The limit counts voided lines too: 490 stored lines plus 20 new ones are refused.
  if (lines.size() + o.items.size() > kMaxOrderLines) return fail(Fault::invalid, "An order holds at most 500 lines.");
  TRY(made, priced(who, lines, rung_up_at, o.location_id, staff));
  for (auto& l : made) o.items.push_back(std::move(l));
  // The key goes to the store with the write, so a repeat of the same request replays the answer
  // instead of adding the lines twice.
  return save(o, "pos:order:updated", key, answer);
}

OrderService::Saved OrderService::void_item(const Caller& who, int64_t id, int64_t line,
                                            const idempotency::AnswerOf<Order>& answer) {
  TRY(o, find(who, id));
  // The line is looked up before the status is checked, so voiding a line that is already voided
  // succeeds even on a closed order.
  auto it = std::find_if(o.items.begin(), o.items.end(), [&](const OrderLine& l) { return l.id == line; });
  if (it == o.items.end()) return fail(Fault::not_found, "Order line not found.");
  if (it->voided) return idempotency::Keyed<Order>(o);
  TRY_VOID(may_change(o));
  if (!active_status(o.status)) return fail(Fault::conflict, "A paid order's lines cannot be voided; refund it instead.");
  it->voided = true;
  return save(o, "pos:order:updated", std::nullopt, answer);
}

// A member sees the orders of the locations they work at.
std::optional<std::vector<int64_t>> OrderService::own_locations(const Caller& who) {
  // nullopt means no restriction; a caller with no access entries gets an empty list, not nullopt.
  if (who.manager()) return std::nullopt;
  std::vector<int64_t> out;
  for (const auto& a : st_.locations->access_of(who.user_id)) out.push_back(a.location_id);
  return out;
}

// When the sale was rung up: now, or the time a till replaying an offline
// sale states, within the window such a replay is kept for.
Expected<int64_t> OrderService::sold_at(std::optional<int64_t> rung_up_at) const {
  const int64_t now = now_seconds();
  if (!rung_up_at) return now;
  // A till's clock may run a little ahead of ours.
  if (*rung_up_at > now + 300) return fail(Fault::invalid, "rung_up_at is in the future.");
  if (*rung_up_at < now - offline_window_) return fail(Fault::invalid, "rung_up_at is older than a sale can be replayed.");
  // With now at 10000 and a 3600-second window: 10200 passes but is clamped to 10000, 10400 is
  // refused as future, and 6000 as too old.
  return std::min(*rung_up_at, now);
}

// Each line priced from the menu as it stood when the sale was rung up. A
// different price, and any discount, need a staff member at the till who
// may give discounts, within their limit; an override is kept on the line.
Expected<std::vector<OrderLine>> OrderService::priced(const Caller& who, std::vector<AskedLine>& asked,
                                                      std::optional<int64_t> rung_up_at, std::optional<int64_t> location,
                                                      const StaffAtTill& staff) {
  TRY(at, sold_at(rung_up_at));
  std::optional<StaffActor> actor;
  // The staff check runs at most once per call, on the first line that needs approval, and its
  // actor is reused for the rest. A call whose lines all keep the menu price with no discount
  // never asks.
  auto approver = [&]() -> Expected<StaffActor> {
    if (!actor) {
      TRY(a, staff(location, StaffNeed::can_apply_discount));
      actor = a;
    }
    return *actor;
  };
  std::vector<OrderLine> out;
  for (auto& a : asked) {
    OrderLine l = std::move(a.line);
    auto menu = st_.menu->price_at(who.business_id, l.menu_item_id, at);
    if (!menu) return fail(Fault::not_found, a.prefix + "menu_item_id names no item of this menu.");
    // A line sent without a name takes the menu item's name, or stays empty if the item cannot be
    // read.
    if (l.name.empty()) {
      auto item = st_.menu->menu_item(who.business_id, l.menu_item_id);
      l.name = item ? item->name : "";
    }
    l.menu_price_cents = menu->price_cents;
    l.unit_price_cents = a.unit_price.value_or(menu->price_cents);
    // A menu tax rate is clamped to 0..100 percent before conversion; no rate means an untaxed
    // line.
    l.tax_rate = menu->tax_rate ? *cents_from_number(std::clamp(*menu->tax_rate, 0.0, 100.0) * 100) : 0;
    if (l.unit_price_cents != menu->price_cents || l.discount_pct > 0) {
      TRY(by, approver());
      // What the customer pays for the line beside the menu's price: the
      // override and the discount together stay within the person's limit.
      double menu_net = static_cast<double>(menu->price_cents);
      // With a menu price of 1000, a unit price of 900 and a 10% discount (discount_pct of 10 ×
      // kPercentScale), net is 810 and off is 19%, checked against the approver's limit.
      double net = static_cast<double>(l.unit_price_cents) * (1.0 - static_cast<double>(l.discount_pct) / (100.0 * kPercentScale));
      double off = menu_net > 0 ? (menu_net - net) * 100.0 / menu_net : 0;
      // off is lowered by 1e-9 and floored at 0, so a price above the menu counts as no discount.
      if (auto no = discount_refusal(by, std::max(0.0, off - 1e-9))) return std::unexpected(*no);
      // override_by is set only for a changed price; a discount alone leaves it empty.
      if (l.unit_price_cents != menu->price_cents) l.override_by = by.pos_user_id;
    }
    out.push_back(std::move(l));
  }
  return out;
}

OrderService::Saved OrderService::save(Order& o, const char* event, const std::optional<IdempotencyKey>& key,
                                       const idempotency::AnswerOf<Order>& answer) {
  o.updated_at = now_seconds();
  // The store calls back with the saved order to build the answer kept under the key.
  auto r = st_.orders->save_order(o, key, [&answer](const std::optional<Order>& saved) { return answer(*saved); });
  if (auto* seen = std::get_if<SeenKey>(&r)) return idempotency::Keyed<Order>(*seen);
  const auto& saved = std::get<std::optional<Order>>(r);
  if (!saved) return fail(Fault::conflict, kChanged);
  publish(*saved, event);
  return idempotency::Keyed<Order>(*saved);
}

void OrderService::publish(const Order& o, const char* type) {
  hub_.publish_to_business(o.business_id, type, http::json{{"order_id", o.id}, {"order_number", o.number}, {"status", o.status}});
}

// Each group of line ids becomes a new order with o's header and status, but no id, number, tip,
// totals, client totals or paid, void and sent times. Named lines move out of o; an id not in o,
// or already taken by an earlier group, is skipped, so a part can end up empty. o and every part
// are repriced.
std::vector<Order> split_off(Order& o, const std::vector<std::vector<int64_t>>& groups, int64_t now) {
  std::vector<Order> parts;
  for (const auto& group : groups) {
    Order n;
    n.business_id = o.business_id;
    n.location_id = o.location_id;
    n.table_id = o.table_id;
    n.session_id = o.session_id;
    n.customer_id = o.customer_id;
    n.type = o.type;
    n.status = o.status;
    n.customer_name = o.customer_name;
    n.payment_method = o.payment_method;
    n.notes = o.notes;
    n.tax_rate = o.tax_rate;
    n.created_by = o.created_by;
    n.created_at = n.updated_at = now;
    for (int64_t line : group) {
      auto it = std::find_if(o.items.begin(), o.items.end(), [&](const OrderLine& l) { return l.id == line; });
      if (it == o.items.end()) continue;
      n.items.push_back(*it);  // keeps its id: the store moves it
      o.items.erase(it);
    }
    price_order(n);
    parts.push_back(std::move(n));
  }
  price_order(o);
  o.updated_at = now;
  return parts;
}

// Orders are priced before writing, so the stored figures come from price_order whatever the
// caller set.
idempotency::Keyed<Order> PricedOrders::create_order(Order order, const std::optional<IdempotencyKey>& key,
                                                     const idempotency::AnswerOf<Order>& answer) {
  price_order(order);
  return stored_.create_order(std::move(order), key, answer);
}

// Orders read are repriced too, so the figures returned come from price_order rather than from
// what the store holds.
std::optional<Order> PricedOrders::order(int64_t business_id, int64_t id) {
  auto o = stored_.order(business_id, id);
  if (o) price_order(*o);
  return o;
}

OrderPage PricedOrders::orders(const OrderQuery& q) {
  auto page = stored_.orders(q);
  for (auto& o : page.orders) price_order(o);
  return page;
}

std::vector<Order> PricedOrders::held_orders(int64_t business_id, std::optional<int64_t> location_id) {
  auto out = stored_.held_orders(business_id, location_id);
  for (auto& o : out) price_order(o);
  return out;
}

idempotency::Keyed<std::optional<Order>> PricedOrders::save_order(
    const Order& o, const std::optional<IdempotencyKey>& key, const idempotency::AnswerOf<std::optional<Order>>& answer) {
  Order priced = o;
  price_order(priced);
  return stored_.save_order(priced, key, answer);
}

idempotency::Keyed<std::optional<std::vector<Order>>> PricedOrders::split_order(
    const Order& rest, std::vector<Order> parts, const std::optional<IdempotencyKey>& key,
    const idempotency::AnswerOf<std::optional<std::vector<Order>>>& answer) {
  Order priced = rest;
  price_order(priced);
  for (auto& p : parts) price_order(p);
  return stored_.split_order(priced, std::move(parts), key, answer);
}

void PricedOrders::import_orders(std::vector<Order>& orders) {
  for (auto& o : orders) price_order(o);
  stored_.import_orders(orders);
}

}  // namespace halvo_server
