/*
 * Charges an order and splits it, writing through the payment and order stores. charge checks the
 * terminal, session and tender lines once. It then reads the order up to three times, works out
 * what is still due after earlier payments, and asks the payment store to record the charge only
 * if the order is still at the version it read. split either works out even shares without writing
 * anything, or moves groups of lines into new orders through split_off and split_order under the
 * same version condition. Every write is announced to the business's terminals through the hub.
 */
#include "domains/payments/service.hpp"

#include <algorithm>
#include <set>

#include "common/time.hpp"
#include "common/wire.hpp"
#include "domains/cash/service.hpp"

namespace halvo_server {

namespace {

// The amount as the wire writes it, for refusals.
std::string shown(int64_t cents) { return wire::money(cents).dump(); }

}  // namespace

Expected<idempotency::Keyed<Charged>> PaymentService::charge(const Caller& who, int64_t order_id, const ChargeRequest& in,
                                                             const std::optional<IdempotencyKey>& key,
                                                             const idempotency::AnswerOf<Charged>& answer) {
  // The terminal and the session are looked up once, before the retry loop. Only their locations
  // are kept, to be compared with each order read.
  std::optional<int64_t> terminal_location, session_location;
  if (in.terminal_id) {
    auto t = st_.terminals->terminal(who.business_id, *in.terminal_id);
    if (!t) return fail(Fault::not_found, "Terminal not found.");
    terminal_location = t->location_id;
  }
  if (in.session_id) {
    auto s = st_.cash->session(who.business_id, *in.session_id);
    if (!s) return fail(Fault::not_found, "Register session not found.");
    session_location = s->location_id;
  }
  // Only the cash and card tenders feed those two parts. Other methods count toward the sum alone.
  // For example, cash 1000 and qr 500 give a sum of 1500 with a cash part of 1000 and a card part
  // of 0.
  int64_t tender_sum = 0, cash = 0, card = 0;
  for (const auto& t : in.tenders) {
    tender_sum += t.amount;
    if (t.method == "cash") cash += t.amount;
    if (t.method == "card") card += t.amount;
  }
  if (!in.tenders.empty() && tender_sum != in.paid)
    return fail(Fault::invalid, "The tender lines add up to " + shown(tender_sum) + ", not amount_paid.");
  // Without tender lines, the whole amount paid is the cash or the card part, depending on the
  // method. Any other method leaves both parts at 0.
  if (in.tenders.empty()) {
    if (in.method == "cash") cash = in.paid;
    if (in.method == "card") card = in.paid;
  }
  // The cash handed over is checked against the cash part only, not against the whole amount paid.
  if (in.tendered && *in.tendered < cash) return fail(Fault::invalid, "The cash handed over does not cover the cash part.");

  // An order changed between reading it and charging it is read again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto found = st_.orders->order(who.business_id, order_id);
    if (!found) return fail(Fault::not_found, "Order not found.");
    const Order& o = *found;
    // The drawer and the terminal must be the order's location's.
    for (auto at : {terminal_location, session_location})
      if (at && o.location_id && *at != *o.location_id)
        return fail(Fault::invalid, "The register session or terminal named is at another location than the order.");
    if (o.status == "paid")
      return fail(Fault::conflict, "Order #" + std::to_string(o.number) + " is already paid.", "ORDER_ALREADY_PAID");
    if (!active_status(o.status))
      return fail(Fault::conflict, "Order #" + std::to_string(o.number) + " is " + o.status + " and cannot be charged.",
                  "ORDER_NOT_PAYABLE");
    // A reopened order keeps what it was paid: a charge takes only what is still due.
    int64_t paid_before = 0, tax_before = 0, tip_before = 0;
    // Earlier charges are summed by their order_total rather than their amount, so tips paid
    // before do not reduce what is due. For example, a total of 5000 with an earlier charge of
    // order_total 3000 leaves 2000 due.
    const auto earlier = st_.payments->payments(who.business_id, o.id);
    for (const auto& e : earlier) {
      paid_before += e.order_total;
      tax_before += e.tax;
      tip_before += e.tip;
    }
    const int64_t due = o.totals.total - paid_before;
    // "Nothing left" is refused only once the order has been charged before. A first charge of an
    // order whose total is zero or less passes this check.
    if (!earlier.empty() && due <= 0)
      return fail(Fault::conflict, "Order #" + std::to_string(o.number) + " has nothing left to pay.", "NOTHING_DUE");
    if (in.paid < due)
      return fail(Fault::invalid, "amount_paid " + shown(in.paid) + " is less than the " +
                                      (earlier.empty() ? "order's total " : "balance due ") + shown(due) + ".",
                  "AMOUNT_TOO_LOW");
    // When a tip is named, the amount paid must cover both the amount due and that tip.
    if (in.tip && in.paid < due + *in.tip)
      return fail(Fault::invalid, "amount_paid does not cover the order's total and the tip.", "AMOUNT_TOO_LOW");
    Payment p;
    p.business_id = who.business_id;
    p.order_id = o.id;
    p.method = in.method;
    p.amount = in.paid;
    p.order_total = due;
    // The tax is what remains unpaid, held between 0 and the amount due. For example, tax 800 with
    // 500 already paid and 2000 due gives 300.
    p.tax = std::clamp<int64_t>(o.totals.tax - tax_before, 0, due);
    // What the sale took beyond the order's total is the tip (change is handed back, never in amount_paid).
    p.tip = in.paid - due;
    p.cash = cash;
    p.card = card;
    p.tendered = in.tendered;
    // With tendered given, change is tendered minus the cash part: 2000 handed over against 1500
    // cash gives 500. Otherwise the till's own change figure is used, or 0.
    p.change = in.tendered ? *in.tendered - cash : in.change.value_or(0);
    p.tenders = in.tenders;
    p.terminal_id = in.terminal_id;
    // The session named in the request is preferred, then the order's own session. The terminal
    // comes from the session when the request named none.
    auto session = open_session_for(*st_.cash, who.business_id, in.session_id ? in.session_id : o.session_id,
                                    in.terminal_id, o.location_id);
    if (session) {
      p.session_id = session->id;
      if (!p.terminal_id) p.terminal_id = session->terminal_id;
    }
    p.location_id = o.location_id ? o.location_id : session ? std::optional(session->location_id) : std::nullopt;
    p.customer_id = o.customer_id;
    p.created_by = who.user_id;
    p.created_at = now_seconds();
    // after is the order as it stands once paid. Its tip adds this charge's tip to earlier ones,
    // and its version is one past the version the charge is conditioned on. It feeds both the
    // answer kept with the key and the published event.
    Order after = o;
    after.status = "paid";
    after.paid_at = p.created_at;
    after.updated_at = p.created_at;
    after.payment_method = in.method;
    after.tip = tip_before + p.tip;
    after.version += 1;
    auto r = st_.payments->charge(p, o.version, key,
                                  [&](const ChargeResult& done) { return answer(Charged{after, done}); });
    if (auto* seen = std::get_if<SeenKey>(&r)) return idempotency::Keyed<Charged>(*seen);
    const auto& done = std::get<ChargeResult>(r);
    // changed means the order moved on after it was read, so the loop reads it again. After three
    // such outcomes the charge is refused as changed.
    if (done.outcome == ChargeOutcome::changed) continue;
    if (done.outcome == ChargeOutcome::already_paid)
      return fail(Fault::conflict, "Order #" + std::to_string(o.number) + " is already paid.", "ORDER_ALREADY_PAID");
    publish(after, "pos:order:paid");
    return idempotency::Keyed<Charged>(Charged{after, done});
  }
  return fail(Fault::conflict, "The order was changed at the same time. Please try again.", "ORDER_CHANGED");
}

// Loads the order and refuses any that is not in an active status.
Expected<idempotency::Keyed<Split>> PaymentService::split(const Caller& who, int64_t order_id, const SplitRequest& in,
                                                          const std::optional<IdempotencyKey>& key,
                                                          const idempotency::AnswerOf<Split>& answer) {
  auto found = st_.orders->order(who.business_id, order_id);
  if (!found) return fail(Fault::not_found, "Order not found.");
  const Order& o = *found;
  if (!active_status(o.status))
    return fail(Fault::conflict, "Order #" + std::to_string(o.number) + " is " + o.status + " and cannot be split.",
                "ORDER_NOT_SPLITTABLE");
  // An even split writes nothing and calls no store. For example, a total of 1001 in 3 parts gives
  // 334, 334 and 333.
  if (in.splits.empty()) {
    if (!in.parts) return fail(Fault::invalid, "parts (2 to 100) or splits is required.");
    // Evenly: nothing changes; the cents that do not divide go to the first parts.
    Split even{{o}, {}};
    for (int64_t i = 0; i < *in.parts; ++i)
      even.amounts.push_back(o.totals.total / *in.parts + (i < o.totals.total % *in.parts ? 1 : 0));
    return idempotency::Keyed<Split>(std::move(even));
  }
  // active holds the ids of the open lines. seen catches an id named in more than one split.
  std::set<int64_t> active, seen;
  for (const auto& l : o.items)
    if (!l.voided) active.insert(l.id);
  std::vector<std::vector<int64_t>> groups;
  // The limit on splits is checked before any id inside them is looked at.
  if (in.splits.size() > static_cast<std::size_t>(kMaxSplitParts))
    return fail(Fault::invalid, "An order splits into at most 100 parts.");
  for (std::size_t i = 0; i < in.splits.size(); ++i) {
    std::vector<int64_t> group;
    for (const auto& v : in.splits[i]) {
      if (!v.id || !active.contains(*v.id))
        return fail(Fault::invalid,
                    "splits[" + std::to_string(i) + "] names " + v.text + ", which is not an open line of this order.");
      if (!seen.insert(*v.id).second) return fail(Fault::invalid, "Item " + std::to_string(*v.id) + " is in more than one split.");
      group.push_back(*v.id);
    }
    // Empty groups are dropped, so [[1], [], [2]] counts as two splits.
    if (!group.empty()) groups.push_back(std::move(group));
  }
  if (groups.size() < 2) return fail(Fault::invalid, "Assign items to at least two splits before confirming.");
  if (in.parts && static_cast<std::size_t>(*in.parts) < groups.size()) return fail(Fault::invalid, "parts is fewer than the splits.");
  // Lines in the first group, and lines named in no group, stay on the original order.
  groups.erase(groups.begin());  // the first part stays on this order
  Order rest = o;
  auto parts = split_off(rest, groups, now_seconds());
  // The store writes the split only if the order is still at the version read. Unlike charge, a
  // nullopt here is refused at once, with no retry.
  auto r = st_.orders->split_order(rest, std::move(parts), key, [&answer](const std::optional<std::vector<Order>>& made) {
    return answer(Split{*made, {}});
  });
  if (auto* seen_key = std::get_if<SeenKey>(&r)) return idempotency::Keyed<Split>(*seen_key);
  const auto& made = std::get<std::optional<std::vector<Order>>>(r);
  if (!made) return fail(Fault::conflict, "The order was changed at the same time. Please try again.", "ORDER_CHANGED");
  // The original order is announced as updated, and each new part as created.
  for (const auto& one : *made) publish(one, one.id == o.id ? "pos:order:updated" : "pos:order:created");
  return idempotency::Keyed<Split>(Split{*made, {}});
}

// Every terminal of the business receives the order's id, number and status under the given event
// type.
void PaymentService::publish(const Order& o, const char* type) {
  hub_.publish_to_business(o.business_id, type, http::json{{"order_id", o.id}, {"order_number", o.number}, {"status", o.status}});
}

}  // namespace halvo_server
