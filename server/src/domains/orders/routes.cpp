/*
 * Turns the order HTTP routes into calls on OrderService, and its answers back into JSON.
 * order_routes builds one shared Orders handler and a table pairing each path with an access rule,
 * a handler and a scope: the query, a new order's body, or the stored order. Creating an order and
 * adding lines go through idempotency: key_of reads the key, the keyed method does the work, and
 * settle keeps or replays the answer. Every change passes the service a callback that builds the
 * stored answer, so a repeat gets the same body.
 */
#include "domains/orders/routes.hpp"

#include "domains/orders/wire.hpp"

#include <algorithm>
#include <cctype>

#include "common/money.hpp"
#include "common/wire.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "domains/idempotency/service.hpp"
#include "domains/locations/service.hpp"
#include "http/fields.hpp"
#include "domains/staff/service.hpp"
#include "http/body.hpp"

namespace halvo_server {

using http::Access;
using http::Call;
using http::json;
using http::Role;

namespace {

using wire::money;
using wire::opt_id;
using wire::opt_time;
using wire::opt_money;

constexpr double kMaxUnitPrice = 1'000'000;
constexpr int64_t kMaxQuantity = 10'000;

// Reads one entry of items; its prefix, such as "items[3].", leads every error here and is kept so
// priced can name the line too. A missing unit_price stays empty, so the menu's price is used.
Expected<AskedLine> read_line(const json& v, std::size_t index) {
  std::string prefix = "items[" + std::to_string(index) + "].";
  if (!v.is_object()) return fail(Fault::invalid, "items[" + std::to_string(index) + "] must be an object.");
  Fields f(v, prefix);
  AskedLine a{{}, std::nullopt, prefix};
  OrderLine& l = a.line;
  // f.id yields an empty optional for a missing field, so presence is checked first to make the id
  // required.
  if (!f.has("menu_item_id")) return fail(Fault::invalid, prefix + "menu_item_id is required.");
  TRY(menu_item, f.id("menu_item_id"));
  l.menu_item_id = *menu_item;
  TRY(name, f.text("name", 200));
  if (name && name->empty()) return fail(Fault::invalid, prefix + "name must not be blank.");
  l.name = name.value_or("");
  if (!f.has("quantity")) return fail(Fault::invalid, prefix + "quantity is required.");
  TRY(qty, f.whole("quantity", 1, kMaxQuantity));
  l.quantity = *qty;
  TRY(price, f.money("unit_price", kMaxUnitPrice));
  a.unit_price = price;
  TRY(discount, f.percent("discount_pct"));
  l.discount_pct = discount.value_or(0);
  TRY(notes, f.text("notes", 500));
  l.notes = notes.value_or("");
  return a;
}

// Stops at the first bad line, so a request gets one error; an empty list or a missing items field
// is refused before any line is read.
Expected<std::vector<AskedLine>> read_lines(const json& body) {
  if (!body.contains("items") || !body["items"].is_array() || body["items"].empty())
    return fail(Fault::invalid, "items must be a list of at least one line.");
  const auto& items = body["items"];
  if (items.size() > kMaxOrderLines) return fail(Fault::invalid, "An order holds at most 500 lines.");
  std::vector<AskedLine> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    TRY(l, read_line(items[i], i));
    out.push_back(std::move(l));
  }
  return out;
}

// The first key present wins: a body with both discount and discount_amount is read from discount.
// None present gives an empty amount, not an error.
Expected<std::optional<int64_t>> client_amount(const Fields& f, std::initializer_list<const char*> keys) {
  for (auto k : keys)
    if (f.has(k)) return f.money(k, 1e12);
  return std::optional<int64_t>();
}

// The page the orders screen asks for.
Expected<OrderQuery> read_query(const http::Request& req, int64_t business_id) {
  OrderQuery q;
  q.business_id = business_id;
  // An empty parameter takes the default; anything else must parse as a whole number within lo..hi
  // or the whole query is refused.
  auto whole = [&](const char* key, int64_t lo, int64_t hi, int64_t dflt) -> Expected<int64_t> {
    auto v = req.query_value(key);
    if (v.empty()) return dflt;
    auto n = http::path_id(v);
    if (!n || *n < lo || *n > hi)
      return fail(Fault::invalid, std::string(key) + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ".");
    return *n;
  };
  // page counts from 1: page 3 with page_size 25 gives offset 50 and limit 25.
  TRY(page, whole("page", 1, 1'000'000, 1));
  TRY(size, whole("page_size", 1, 100, 25));
  q.limit = size;
  q.offset = (page - 1) * size;
  auto status = trim(req.query_value("status"));
  if (!status.empty() && status != "all") {
    if (!known_status(status)) return fail(Fault::invalid, "status is not an order status.");
    q.status = status;
  }
  auto loc = req.query_value("location_id");
  if (!loc.empty()) {
    auto id = http::path_id(loc);
    if (!id) return fail(Fault::invalid, "location_id must be a positive whole number.");
    q.location_id = *id;
  }
  auto search = trim(req.query_value("search"));
  if (search.size() > 100) return fail(Fault::invalid, "search is too long.");
  if (!plain_text(search)) return fail(Fault::invalid, "search must not contain control characters.");
  for (auto& ch : search) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  q.search = search;
  // "#42" or "42" also finds order number 42.
  std::string digits = !search.empty() && search[0] == '#' ? search.substr(1) : search;
  // For "#42", digits is "42" and number becomes 42; for "#pie" no number parses and only the text
  // search applies.
  if (auto n = http::path_id(digits)) q.number = *n;
  return q;
}

// holdOrder and sendToKitchen may come with an empty body.
template <class F>
void with_optional_body(Call& c, F fn) {
  // A blank body is answered directly with an empty object; any other body goes through with_body,
  // so malformed JSON is still refused.
  if (trim(c.req.body).empty()) return c.reply(fn(*http::Body::parse("{}")));
  http::with_body(c, fn);
}

// When a till replaying a sale made offline says it was rung up.
Expected<std::optional<int64_t>> rung_up_at(const Fields& f) {
  if (!f.has("rung_up_at")) return std::optional<int64_t>();
  const auto& v = f.raw()["rung_up_at"];
  auto at = v.is_string() ? parse_iso_time(v.get<std::string>()) : std::nullopt;
  if (!at) return fail(Fault::invalid, "rung_up_at must be a time such as 2026-05-01T09:30:00Z.");
  return at;
}

// An id that does not parse gets the same not_found as an unknown order.
Expected<int64_t> order_id(const Call& c) {
  auto id = http::path_id(c.params[0]);
  if (!id) return fail(Fault::not_found, "Order not found.");
  return *id;
}

// Decodes, asks the service, encodes: the rules are the service's.
class Orders {
 public:
  explicit Orders(OrdersContext& ctx)
      : ctx_(ctx),
        svc_({ctx.stores.cash, ctx.stores.locations, ctx.stores.menu, ctx.stores.orders}, ctx.hub, ctx.offline_window_seconds) {}

  // A repeat of a create whose staff session has ended since still gets the first answer.
  http::Result create(const Call& c, const http::Body& b) {
    // The key is read together with the body; the keyed work runs first, and settle is handed its
    // finished result.
    TRY(key, idempotency::key_of(c.req, c.who.business_id, b.raw()));
    return idempotency::settle(*ctx_.stores.idempotency, key, create_keyed(c, b, key));
  }

  // Every field but items is optional: absent ids stay empty, text becomes empty, client totals
  // stay empty, and the till's tax_rate defaults to 0.
  http::Result create_keyed(const Call& c, const http::Body& b, const std::optional<IdempotencyKey>& key) {
    Fields f(b.raw());
    NewOrder in;
    Order& o = in.order;
    TRY(loc, f.id("location_id"));
    o.location_id = loc;
    TRY(table, f.id("table_id"));
    o.table_id = table;
    TRY(session, f.id("session_id"));
    o.session_id = session;
    TRY(customer, f.id("customer_id"));
    o.customer_id = customer;
    TRY(type, f.text("type", 32));
    o.type = type.value_or("");
    TRY(customer_name, f.text("customer_name", 200));
    o.customer_name = customer_name.value_or("");
    TRY(payment, f.text("payment_method", 32));
    o.payment_method = payment.value_or("");
    TRY(notes, f.text("notes", 1000));
    o.notes = notes.value_or("");
    TRY(subtotal, client_amount(f, {"subtotal"}));
    TRY(discount, client_amount(f, {"discount", "discount_amount"}));
    TRY(tax, client_amount(f, {"tax", "tax_amount"}));
    TRY(total, client_amount(f, {"total"}));
    o.client = {subtotal, discount, tax, total};
    TRY(order_tax, f.percent("tax_rate"));
    o.tax_rate = order_tax.value_or(0);
    TRY(asked, read_lines(b.raw()));
    in.lines = std::move(asked);
    TRY(at, rung_up_at(f));
    in.rung_up_at = at;
    // The answer kept with the key is the answer sent: built once.
    std::optional<http::Response> answer;
    // The callback runs when the store writes the order under a key, so the body kept with the key
    // is the very response returned below.
    TRY(r, svc_.create(c.who, std::move(in), staff_of(c), key, [&answer](const Order& made) {
      answer = http::ok(order_json(made), 201);
      return StoredAnswer{201, answer->body};
    }));
    // The key was used before: the first answer is replayed and nothing new is created.
    if (auto* seen = std::get_if<SeenKey>(&r)) return idempotency::replay(*seen);
    // No callback ran, so the answer is built from the order the service returned.
    if (!answer) answer = http::ok(order_json(std::get<Order>(r)), 201);
    return std::move(*answer);
  }

  Expected<json> list(const Call& c) {
    TRY(q, read_query(c.req, c.who.business_id));
    auto page = svc_.list(c.who, q);
    json orders = json::array();
    for (const auto& o : page.orders) orders.push_back(order_json(o));
    // The page number is derived back from offset: offset 50 with limit 25 is page 3. has_more is
    // true for 50 + 25 rows shown against a total of 80.
    int64_t page_no = q.offset / q.limit + 1;
    return json{{"orders", orders},
                {"total", page.total},
                {"page", page_no},
                {"page_size", q.limit},
                {"has_more", q.offset + static_cast<int64_t>(page.orders.size()) < page.total}};
  }

  // An optional location_id narrows the result. Each order's items are replaced by its non-voided
  // lines, each also carrying its line id as item_id and its unit price as price.
  Expected<json> held(const Call& c) {
    std::optional<int64_t> loc;
    if (auto v = c.req.query_value("location_id"); !v.empty()) {
      loc = http::path_id(v);
      if (!loc) return fail(Fault::invalid, "location_id must be a positive whole number.");
    }
    json out = json::array();
    for (const auto& o : svc_.held(c.who, loc)) {
      json j = order_json(o);
      json items = json::array();
      for (const auto& l : o.items) {
        if (l.voided) continue;
        json it = line_json(l);
        it["item_id"] = l.id;
        it["price"] = money(l.unit_price_cents);
        items.push_back(std::move(it));
      }
      j["items"] = std::move(items);
      out.push_back(std::move(j));
    }
    return json{{"orders", out}};
  }

  Expected<json> get(const Call& c) {
    TRY(id, order_id(c));
    TRY(o, svc_.find(c.who, id));
    return order_json(o);
  }

  // updateOrderStatus, and reopen (a paid order back to pending).
  http::Result set_status(const Call& c, const http::Body& b) {
    TRY(id, order_id(c));
    TRY(to, Fields(b.raw()).text("status", 32));
    // The reason is needed only to cancel, so a failed read is carried as an error value rather
    // than refused here; the service raises it only when the new status is cancelled.
    auto given = Fields(b.raw()).text("reason", 500, true);
    Expected<std::string> reason = given ? Expected<std::string>(**given) : std::unexpected(given.error());
    return answered(svc_.set_status(c.who, id, to.value_or(""), reason, staff_of(c), answer));
  }

  http::Result void_order(const Call& c, const http::Body& b) {
    TRY(id, order_id(c));
    // The void is refused before the service is called unless the reason reads without error.
    TRY(reason, Fields(b.raw()).text("reason", 500, true));
    return answered(svc_.void_order(c.who, id, *reason, answer));
  }

  // holdOrder, sendToKitchen: an open order moves to that status.
  http::Result move(const Call& c, const std::string& to) {
    TRY(id, order_id(c));
    return answered(svc_.move(c.who, id, to, answer));
  }

  http::Result transfer(const Call& c, const http::Body& b) {
    Fields f(b.raw());
    // new_table_id is required, since f.id alone would accept its absence. The body is checked
    // before the order id.
    if (!f.has("new_table_id")) return fail(Fault::invalid, "new_table_id is required.");
    TRY(table, f.id("new_table_id"));
    TRY(id, order_id(c));
    return answered(svc_.transfer(c.who, id, *table, answer));
  }

  // Lines added to an open order (a resumed order completed with more items).
  http::Result add_items(const Call& c, const http::Body& b) {
    TRY(key, idempotency::key_of(c.req, c.who.business_id));
    return idempotency::settle(*ctx_.stores.idempotency, key, add_items_keyed(c, b, key));
  }

  http::Result add_items_keyed(const Call& c, const http::Body& b, const std::optional<IdempotencyKey>& key) {
    TRY(id, order_id(c));
    TRY(asked, read_lines(b.raw()));
    TRY(at, rung_up_at(Fields(b.raw())));
    return answered(svc_.add_items(c.who, id, std::move(asked), at, staff_of(c), key, answer));
  }

  http::Result void_item(const Call& c) {
    TRY(id, order_id(c));
    auto item = http::path_id(c.params[1]);
    if (!item) return fail(Fault::not_found, "Order line not found.");
    return answered(svc_.void_item(c.who, id, *item, answer));
  }

  // The order's location, for the route's rule; an order of another business is not found.
  Expected<std::optional<int64_t>> location_of(const Call& c) {
    TRY(id, order_id(c));
    // find looks only within the caller's business, so another business's order gives not_found
    // rather than its location.
    TRY(o, svc_.find(c.who, id));
    return o.location_id;
  }

 private:
  // The body kept under an idempotency key for a change: the saved order's JSON, with status 200.
  static StoredAnswer answer(const Order& saved) { return StoredAnswer{200, order_json(saved).dump()}; }

  static http::Result answered(OrderService::Saved r) {
    if (!r) return std::unexpected(r.error());
    // A key already used gives back the first answer instead of the current order.
    if (auto* seen = std::get_if<SeenKey>(&*r)) return idempotency::replay(*seen);
    return http::ok(order_json(std::get<Order>(*r)));
  }

  StaffAtTill staff_of(const Call& c) {
    // The service calls this only where a rule needs a staff member at the till; it checks this
    // request's staff session for that location and need. It holds a reference to the call, so it
    // is valid only while the call is handled.
    return [this, &c](std::optional<int64_t> location, StaffNeed need) { return ctx_.sessions.check(c.req, c.who, location, need); };
  }

  OrdersContext& ctx_;
  OrderService svc_;
};

}  // namespace

std::vector<http::Route> order_routes(OrdersContext& ctx) {
  auto s = std::make_shared<Orders>(ctx);
  auto body = [s](http::Result (Orders::*fn)(const Call&, const http::Body&)) {
    return [s, fn](Call& c) { http::with_body(c, [&](const http::Body& b) { return ((*s).*fn)(c, b); }); };
  };
  auto json_of = [s](Expected<json> (Orders::*fn)(const Call&)) {
    return [s, fn](Call& c) { c.reply(http::json_result(((*s).*fn)(c))); };
  };
  // Every order route acts at the order's location (or the one a new order
  // names); voids go by the capability of the staff member at the till there.
  const auto here = Access::with_right(http::Right::member, "You do not work at this order's location.");
  const auto voider = here.and_staff(http::StaffNeed::can_void);
  const auto lists = Access::with_right(http::Right::member, "You do not work at this location.").or_own_locations();
  // Routes on an existing order look it up to learn its location for the access check, and the
  // handler then looks it up again.
  http::Scope order_location = [s](const Call& c) -> Expected<std::optional<int64_t>> { return s->location_of(c); };
  // A new order's location comes from its body's location_id; the list routes take theirs from the
  // query string.
  auto at_location = http::scope_from_body({"location_id"});
  auto queried = http::scope_from_query("location_id");
  using http::Run;
  return {
      {"GET", "/pos/orders", lists, json_of(&Orders::list), Run::worker, queried},
      {"POST", "/pos/orders", here, body(&Orders::create), Run::worker, at_location},
      {"GET", "/pos/orders/held", lists, json_of(&Orders::held), Run::worker, queried},
      {"GET", "/pos/orders/*", here, json_of(&Orders::get), Run::worker, order_location},
      // Reopening a paid order (back to pending) and cancelling also need a
      // staff member who may void; the handler checks it, as the rule depends
      // on the status.
      {"PUT", "/pos/orders/*/status", here, body(&Orders::set_status), Run::worker, order_location},
      {"POST", "/pos/orders/*/void", voider, body(&Orders::void_order), Run::worker, order_location},
      {"POST", "/pos/orders/*/hold", here,
       [s](Call& c) { with_optional_body(c, [&](const http::Body&) { return s->move(c, "held"); }); }, Run::worker,
       order_location},
      {"POST", "/pos/orders/*/send-to-kitchen", here,
       [s](Call& c) { with_optional_body(c, [&](const http::Body&) { return s->move(c, "sent"); }); }, Run::worker,
       order_location},
      {"POST", "/pos/orders/*/transfer-table", here, body(&Orders::transfer), Run::worker, order_location},
      {"POST", "/pos/orders/*/items", here, body(&Orders::add_items), Run::worker, order_location},
      {"DELETE", "/pos/orders/*/items/*", voider, [s](Call& c) { c.reply(s->void_item(c)); }, Run::worker, order_location},
  };
}

}  // namespace halvo_server
