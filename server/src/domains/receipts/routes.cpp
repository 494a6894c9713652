/*
 * HTTP routes for receipts: one made from an order as it stands and the payments recorded for it,
 * a list, a single receipt, and a request to e-mail one. receipt_routes makes one shared Receipts
 * and binds each route to a member; beside each route goes a scope function that finds the
 * location of the order concerned, for the member-right rule. Receipts are kept through
 * ReceiptStore, and an e-mail is put in MailStore's queue while the mailer is woken rather than
 * sent within the request. Amounts are cents inside and numbers in JSON.
 */
#include "domains/receipts/routes.hpp"

#include "common/money.hpp"
#include "common/time.hpp"
#include "domains/idempotency/service.hpp"
#include "domains/locations/service.hpp"
#include "domains/receipts/email.hpp"
#include "http/fields.hpp"
#include "http/body.hpp"

namespace halvo_server {

using http::Access;
using http::Call;
using http::json;

namespace {

// The methods a receipt payment may name; a stored payment with any other method is shown as
// "other".
const char* const kMethods[] = {"cash", "card", "gift_card", "other"};

// Payments have no ids of their own, so each gets one from the receipt id and its 1-based place:
// the second payment of receipt 7 is "payment-7-2", and each takes the receipt's printed_at as its
// time. "emailed" is true only for the status "sent"; an empty status becomes null.
json receipt_json(const Receipt& r) {
  json items = json::array();
  for (const auto& l : r.items)
    items.push_back({{"name", l.name}, {"qty", l.qty}, {"price", cents_to_number(l.price_cents)}, {"total", cents_to_number(l.total_cents)}});
  json payments = json::array();
  for (std::size_t i = 0; i < r.payments.size(); ++i) {
    const auto& p = r.payments[i];
    payments.push_back({{"id", "payment-" + std::to_string(r.id) + "-" + std::to_string(i + 1)},
                        {"method", p.method},
                        {"amount", cents_to_number(p.amount_cents)},
                        {"tip_amount", cents_to_number(p.tip_cents)},
                        {"reference", p.reference},
                        {"created_at", iso_time(r.printed_at)}});
  }
  return json{{"id", r.id},
              {"receipt_id", r.id},
              {"order_id", r.order_id},
              {"order_number", r.order_number},
              {"customer_name", r.customer_name},
              {"subtotal", cents_to_number(r.subtotal_cents)},
              {"discount", cents_to_number(r.discount_cents)},
              {"tax", cents_to_number(r.tax_cents)},
              {"total", cents_to_number(r.total_cents)},
              {"items", items},
              {"payments", payments},
              {"printed_at", iso_time(r.printed_at)},
              {"created_at", iso_time(r.created_at)},
              {"emailed", r.email_status == "sent"},
              {"email_status", r.email_status.empty() ? json(nullptr) : json(r.email_status)}};
}

// An absent or null "payments" gives an empty list. Each entry must be an object with a known
// method and an amount; the tip defaults to 0 and the reference to "". Each error names its entry,
// as in "payments[2].method".
Expected<std::vector<ReceiptPayment>> read_payments(const json& body) {
  std::vector<ReceiptPayment> out;
  if (!body.contains("payments") || body["payments"].is_null()) return out;
  if (!body["payments"].is_array() || body["payments"].size() > 20)
    return fail(Fault::invalid, "payments must be a list of at most 20 payments.");
  for (std::size_t i = 0; i < body["payments"].size(); ++i) {
    const auto& p = body["payments"][i];
    std::string prefix = "payments[" + std::to_string(i) + "].";
    if (!p.is_object()) return fail(Fault::invalid, "payments[" + std::to_string(i) + "] must be an object.");
    Fields f(p, prefix);
    ReceiptPayment pay;
    TRY(method, f.text("method", 32, true));
    if (std::find(std::begin(kMethods), std::end(kMethods), *method) == std::end(kMethods))
      return fail(Fault::invalid, prefix + "method must be one of cash, card, gift_card, other.");
    pay.method = *method;
    if (!f.has("amount")) return fail(Fault::invalid, prefix + "amount is required.");
    TRY(amount, f.money("amount", 1e10));
    pay.amount_cents = *amount;
    TRY(tip, f.money("tip_amount", 1e10));
    pay.tip_cents = tip.value_or(0);
    TRY(reference, f.text("reference", 200));
    pay.reference = reference.value_or("");
    out.push_back(std::move(pay));
  }
  return out;
}

class Receipts {
 public:
  Receipts(ReceiptsContext& ctx, Mailer& mailer) : ctx_(ctx), store_(*ctx.stores.receipts), mailer_(mailer) {}

  // A receipt for an order, made from the order as it stands now.
  http::Result create(const Call& c, const http::Body& b) {
    TRY(key, idempotency::key_of(c.req, c.who.business_id));
    Fields f(b.raw());
    if (!f.has("order_id")) return fail(Fault::invalid, "order_id is required.");
    TRY(order_id, f.id("order_id"));
    TRY(payments, read_payments(b.raw()));
    TRY(customer, f.text("customer_name", 200));
    auto o = ctx_.stores.orders->order(c.who.business_id, *order_id);
    if (!o) return fail(Fault::not_found, "Order not found.");
    Receipt r;
    r.business_id = c.who.business_id;
    r.order_id = o->id;
    r.order_number = o->number;
    // A customer name in the request wins unless it is empty; otherwise the order's name is used.
    r.customer_name = customer && !customer->empty() ? *customer : o->customer_name;
    r.subtotal_cents = o->totals.subtotal;
    r.discount_cents = o->totals.discount;
    r.tax_cents = o->totals.tax;
    r.total_cents = o->totals.total;
    // Voided lines are left out, while the totals are the order's own and are not summed from the
    // lines shown.
    for (const auto& l : o->items)
      if (!l.voided) r.items.push_back({l.name, l.quantity, l.unit_price_cents, l.total_cents});
    // The receipt shows the charges the order had; a till cannot add others.
    int64_t asked = 0, took = 0;
    // The stored amount includes the tip, so both sides count tips. With 1200 recorded (tip 200),
    // a till saying 1000 plus 200 passes and 1100 plus 200 is refused. A till saying less than was
    // recorded passes too; its payments are checked only in sum and never shown.
    for (const auto& p : payments) asked += p.amount_cents + p.tip_cents;
    for (const auto& p : ctx_.stores.payments->payments(c.who.business_id, o->id)) {
      took += p.amount;
      auto method = [](const std::string& m) {
        return std::find(std::begin(kMethods), std::end(kMethods), m) == std::end(kMethods) ? std::string("other") : m;
      };
      // A charge without tenders is one row, split into amount without tip and tip. A multi-pay
      // charge gives one row per tender with a tip of 0.
      if (p.tenders.empty()) r.payments.push_back({method(p.method), p.amount - p.tip, p.tip, ""});
      else
        for (const auto& t : p.tenders) r.payments.push_back({method(t.method), t.amount, 0, ""});
    }
    if (asked > took)
      return fail(Fault::invalid, "Order #" + std::to_string(o->number) + " was not paid what these payments say.",
                  "PAYMENTS_NOT_RECORDED");
    r.printed_at = r.created_at = now_seconds();
    // A key seen before answers SeenKey, and the response kept for it is replayed instead of a
    // second receipt; the lambda gives the 201 response to keep with a new key.
    auto made = store_.create_receipt(std::move(r), key, [](const Receipt& x) { return StoredAnswer{201, receipt_json(x).dump()}; });
    if (auto* seen = std::get_if<SeenKey>(&made)) return idempotency::replay(*seen);
    return http::ok(receipt_json(std::get<Receipt>(made)), 201);
  }

  // page_size defaults to 100 and page to 1; the store is asked from (page - 1) * limit, so page 3
  // of 50 starts at 100. Non-managers are filtered after the store has paged, so a page may hold
  // fewer than page_size receipts; each check looks up the receipt's order.
  Expected<json> list(const Call& c) {
    std::optional<int64_t> order_id;
    if (auto v = c.req.query_value("order_id"); !v.empty()) {
      order_id = http::path_id(v);
      if (!order_id) return fail(Fault::invalid, "order_id must be a positive whole number.");
    }
    int64_t limit = 100, page = 1;
    if (auto v = c.req.query_value("page_size"); !v.empty()) {
      auto n = http::path_id(v);
      if (!n || *n > 200) return fail(Fault::invalid, "page_size must be a whole number from 1 to 200.");
      limit = *n;
    }
    if (auto v = c.req.query_value("page"); !v.empty()) {
      auto n = http::path_id(v);
      if (!n || *n > 1'000'000) return fail(Fault::invalid, "page must be a whole number from 1 to 1000000.");
      page = *n;
    }
    json out = json::array();
    for (const auto& r : store_.receipts(c.who.business_id, order_id, (page - 1) * limit, limit))
      if (c.who.manager() || visible(c, r)) out.push_back(receipt_json(r));
    return json{{"receipts", out}};
  }

  // The location of the order a receipt is of, for the route's rule.
  Expected<std::optional<int64_t>> receipt_location(const Call& c) {
    TRY(r, find(c));
    return order_location(c, r.order_id);
  }

  // No order id gives no location rather than an error; an id the business has no order for is
  // not_found.
  Expected<std::optional<int64_t>> order_location(const Call& c, std::optional<int64_t> order_id) {
    if (!order_id) return std::optional<int64_t>();
    auto o = ctx_.stores.orders->order(c.who.business_id, *order_id);
    if (!o) return fail(Fault::not_found, "Order not found.");
    return o->location_id;
  }

  Expected<json> get(const Call& c) {
    TRY(r, find(c));
    return receipt_json(r);
  }

  // The address is checked before the mailer, so a bad address is refused even where mail is not
  // set up. A missing business answers as a missing receipt. created_at is in seconds and
  // next_attempt_at in milliseconds; enqueue gives back the stored mail, whose id and status go
  // into the 202 answer.
  http::Result email(const Call& c, const http::Body& b) {
    TRY(r, find(c));
    TRY(to, Fields(b.raw()).text("email", 254, true));
    if (!plausible_email(*to)) return fail(Fault::invalid, "email must be one address, such as name@example.com.");
    // Its own code, so the till can say what is missing rather than that sending failed.
    if (!mailer_.configured()) return fail(Fault::unavailable, "E-mail is not set up on this server.", "MAIL_NOT_CONFIGURED");
    auto biz = ctx_.stores.accounts->business(c.who.business_id);
    if (!biz) return fail(Fault::not_found, "Receipt not found.");
    OutgoingMail m;
    m.business_id = c.who.business_id;
    m.receipt_id = r.id;
    m.recipient = *to;
    m.message = receipt_message(r, *biz, ctx_.stores.settings->settings(c.who.business_id).receipt_footer,
                                mailer_.options().from, *to);
    m.created_at = now_seconds();
    m.next_attempt_at = now_millis();
    m = ctx_.stores.mail->enqueue(std::move(m));
    mailer_.wake();
    return http::ok(json{{"ok", true}, {"queued", true}, {"mail_id", m.id}, {"receipt_id", r.id}, {"status", m.status}}, 202);
  }

 private:
  // A member lists the receipts of orders at the locations they work at.
  bool visible(const Call& c, const Receipt& r) {
    // False when the order is not found, when it has no location, or when the caller lacks the
    // member right there.
    auto loc = order_location(c, r.order_id);
    return loc && *loc && has_right(*ctx_.stores.locations, c.who, **loc, http::Right::member);
  }

  Expected<Receipt> find(const Call& c) {
    // An id that does not parse and an id with no receipt both answer not_found.
    auto id = http::path_id(c.params[0]);
    auto r = id ? store_.receipt(c.who.business_id, *id) : std::nullopt;
    if (!r) return fail(Fault::not_found, "Receipt not found.");
    return *r;
  }

  ReceiptsContext& ctx_;
  ReceiptStore& store_;
  Mailer& mailer_;
};

}  // namespace

// Each handler and scope captures the same shared Receipts, so it lives as long as the routes.
// Every route is run on a worker.
std::vector<http::Route> receipt_routes(ReceiptsContext& ctx, Mailer& mailer) {
  auto s = std::make_shared<Receipts>(ctx, mailer);
  auto body = [s](http::Result (Receipts::*fn)(const Call&, const http::Body&)) {
    return [s, fn](Call& c) { http::with_body(c, [&](const http::Body& b) { return ((*s).*fn)(c, b); }); };
  };
  // A receipt is kept at the location of its order.
  const auto here = Access::with_right(http::Right::member, "You do not work at this order's location.");
  // Reads the order id from the query or from the raw body, so the location is known before the
  // handler runs; the body parse throws nothing, and bad JSON, a non-object or a missing order_id
  // give no id.
  auto id_of = [](const Call& c, bool from_query) -> std::optional<int64_t> {
    if (from_query) return http::path_id(c.req.query_value("order_id"));
    auto j = json::parse(c.req.body, nullptr, false);
    return j.is_object() && j.contains("order_id") ? http::positive_id(j["order_id"]) : std::nullopt;
  };
  http::Scope queried = [s, id_of](const Call& c) { return s->order_location(c, id_of(c, true)); };
  http::Scope named = [s, id_of](const Call& c) { return s->order_location(c, id_of(c, false)); };
  http::Scope receipt = [s](const Call& c) { return s->receipt_location(c); };
  using http::Run;
  return {
      {"GET", "/pos/receipts", here.or_own_locations(), [s](Call& c) { c.reply(http::json_result(s->list(c))); }, Run::worker,
       queried},
      {"POST", "/pos/receipts", here, body(&Receipts::create), Run::worker, named},
      {"GET", "/pos/receipts/*", here, [s](Call& c) { c.reply(http::json_result(s->get(c))); }, Run::worker, receipt},
      {"POST", "/pos/receipts/*/email", here, body(&Receipts::email), Run::worker, receipt},
  };
}

}  // namespace halvo_server
