#include "domains/orders/routes.hpp"

#include <algorithm>
#include <cctype>

#include "common/money.hpp"
#include "common/wire.hpp"
#include "common/util.hpp"
#include "domains/idempotency/idempotency.hpp"
#include "domains/locations/visibility.hpp"
#include "domains/orders/fields.hpp"
#include "domains/staff/sessions.hpp"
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

constexpr std::size_t kMaxLines = 500;
constexpr double kMaxUnitPrice = 1'000'000;
constexpr int64_t kMaxQuantity = 10'000;

json percent(int64_t parts) { return static_cast<double>(parts) / kPercentScale; }

json line_json(const OrderLine& l) {
  return json{{"id", l.id},
              {"menu_item_id", l.menu_item_id ? json(l.menu_item_id) : json(nullptr)},
              {"name", l.name},
              {"quantity", l.quantity},
              {"unit_price", money(l.unit_price_cents)},
              {"discount_pct", percent(l.discount_pct)},
              {"tax_rate", percent(l.tax_rate)},
              {"notes", l.notes},
              {"status", l.voided ? "voided" : "active"},
              {"subtotal", money(l.gross_cents)},
              {"discount", money(l.discount_cents)},
              {"tax", money(l.tax_cents)},
              {"total", money(l.total_cents)}};
}

Expected<OrderLine> read_line(const json& v, std::size_t index) {
  std::string prefix = "items[" + std::to_string(index) + "].";
  if (!v.is_object()) return fail(Fault::invalid, "items[" + std::to_string(index) + "] must be an object.");
  Fields f(v, prefix);
  OrderLine l;
  TRY(menu_item, f.id("menu_item_id"));
  l.menu_item_id = menu_item.value_or(0);
  TRY(name, f.text("name", 200, true));
  l.name = *name;
  if (!f.has("quantity")) return fail(Fault::invalid, prefix + "quantity is required.");
  TRY(qty, f.whole("quantity", 1, kMaxQuantity));
  l.quantity = *qty;
  if (!f.has("unit_price")) return fail(Fault::invalid, prefix + "unit_price is required.");
  TRY(price, f.money("unit_price", kMaxUnitPrice));
  l.unit_price_cents = *price;
  TRY(discount, f.percent("discount_pct"));
  l.discount_pct = discount.value_or(0);
  TRY(tax, f.percent("tax_rate"));
  l.tax_rate = tax.value_or(0);
  TRY(notes, f.text("notes", 500));
  l.notes = notes.value_or("");
  return l;
}

Expected<std::vector<OrderLine>> read_lines(const json& body, std::size_t already) {
  if (!body.contains("items") || !body["items"].is_array() || body["items"].empty())
    return fail(Fault::invalid, "items must be a list of at least one line.");
  const auto& items = body["items"];
  if (items.size() + already > kMaxLines) return fail(Fault::invalid, "An order holds at most 500 lines.");
  std::vector<OrderLine> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    TRY(l, read_line(items[i], i));
    out.push_back(std::move(l));
  }
  return out;
}

Expected<std::optional<int64_t>> client_amount(const Fields& f, std::initializer_list<const char*> keys) {
  for (auto k : keys)
    if (f.has(k)) return f.money(k, 1e12);
  return std::optional<int64_t>();
}

// The page the orders screen asks for.
Expected<OrderQuery> read_query(const http::Request& req, int64_t business_id) {
  OrderQuery q;
  q.business_id = business_id;
  auto whole = [&](const char* key, int64_t lo, int64_t hi, int64_t dflt) -> Expected<int64_t> {
    auto v = req.query_value(key);
    if (v.empty()) return dflt;
    auto n = http::path_id(v);
    if (!n || *n < lo || *n > hi)
      return fail(Fault::invalid, std::string(key) + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ".");
    return *n;
  };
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
  if (auto n = http::path_id(digits)) q.number = *n;
  return q;
}

// holdOrder and sendToKitchen may come with an empty body.
template <class F>
void with_optional_body(Call& c, F fn) {
  if (trim(c.req.body).empty()) return c.reply(fn(*http::Body::parse("{}")));
  http::with_body(c, fn);
}

const char* const kChanged = "The order was changed at the same time. Please try again.";

class Orders {
 public:
  explicit Orders(DomainContext& ctx) : ctx_(ctx), store_(*ctx.stores.orders) {}

  http::Result create(const Call& c, const http::Body& b) {
    TRY(key, idempotency::key_of(c.req, c.who.business_id, b.raw()));
    Fields f(b.raw());
    Order o;
    o.business_id = c.who.business_id;
    TRY(loc, f.id("location_id"));
    if (loc && !location_visible(*ctx_.stores.locations, c.who, *loc)) return fail(Fault::not_found, "Location not found.");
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
    TRY(lines, read_lines(b.raw(), 0));
    o.items = std::move(lines);
    o.created_by = c.who.user_id;
    o.created_at = o.updated_at = now_seconds();
    // The answer kept with the key is the answer sent: built once.
    std::optional<http::Response> answer;
    auto r = store_.create_order(std::move(o), key, [&answer](const Order& made) {
      answer = http::ok(order_json(made), 201);
      return StoredAnswer{201, answer->body};
    });
    if (auto* seen = std::get_if<SeenKey>(&r)) return idempotency::replay(*seen);
    const auto& made = std::get<Order>(r);
    publish(made, "pos:order:created");
    if (!answer) answer = http::ok(order_json(made), 201);
    return std::move(*answer);
  }

  Expected<json> list(const Call& c) {
    TRY(q, read_query(c.req, c.who.business_id));
    auto page = store_.orders(q);
    json orders = json::array();
    for (const auto& o : page.orders) orders.push_back(order_json(o));
    int64_t page_no = q.offset / q.limit + 1;
    return json{{"orders", orders},
                {"total", page.total},
                {"page", page_no},
                {"page_size", q.limit},
                {"has_more", q.offset + static_cast<int64_t>(page.orders.size()) < page.total}};
  }

  Expected<json> held(const Call& c) {
    std::optional<int64_t> loc;
    if (auto v = c.req.query_value("location_id"); !v.empty()) {
      loc = http::path_id(v);
      if (!loc) return fail(Fault::invalid, "location_id must be a positive whole number.");
    }
    json out = json::array();
    for (const auto& o : store_.held_orders(c.who.business_id, loc)) {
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
    TRY(o, find(c));
    return order_json(o);
  }

  // updateOrderStatus, and reopen (a paid order back to pending).
  http::Result set_status(const Call& c, const http::Body& b) {
    TRY(o, find(c));
    TRY(to_opt, Fields(b.raw()).text("status", 32));
    std::string to = to_opt && !to_opt->empty() ? *to_opt : "pending";
    if (!known_status(to)) return fail(Fault::invalid, "status is not an order status.");
    if (to == "voided") return fail(Fault::invalid, "Void an order with its reason through the void operation.");
    if (to == "refunded") return fail(Fault::invalid, "Refunds go through the refund operation.");
    if (o.status == to) return http::ok(order_json(o));
    TRY_VOID(leave(o));
    if (o.status == "paid") {
      if (to != "pending") return fail(Fault::conflict, "A paid order can only be reopened (status pending).");
      // Reopening is the voiding right of whoever is at the till, not the account's role.
      TRY(actor, ctx_.sessions.check(c.req, c.who, o.location_id, http::StaffNeed::can_void));
      (void)actor;
      o.paid_at.reset();
    }
    o.status = to;
    if (to == "paid") o.paid_at = now_seconds();
    if (to == "sent") o.sent_at = now_seconds();
    return save(o, to == "preparing" ? "pos:order:preparing" : "pos:order:updated");
  }

  http::Result void_order(const Call& c, const http::Body& b) {
    TRY(o, find(c));
    TRY(reason, Fields(b.raw()).text("reason", 500, true));
    if (o.status == "voided") return http::ok(order_json(o));
    TRY_VOID(leave(o));
    if (!active_status(o.status)) return fail(Fault::conflict, "A paid order cannot be voided; refund it instead.");
    o.status = "voided";
    o.void_reason = *reason;
    o.voided_at = now_seconds();
    return save(o, "pos:order:updated");
  }

  // holdOrder, sendToKitchen: an open order moves to that status.
  http::Result move_active(const Call& c, const std::string& to, std::optional<int64_t> new_table = std::nullopt) {
    TRY(o, find(c));
    TRY_VOID(leave(o));
    if (!active_status(o.status)) return fail(Fault::conflict, "Order #" + std::to_string(o.number) + " is " + o.status + ".");
    if (new_table) o.table_id = *new_table;
    else o.status = to;
    if (to == "sent") o.sent_at = now_seconds();
    return save(o, "pos:order:updated");
  }

  http::Result transfer(const Call& c, const http::Body& b) {
    Fields f(b.raw());
    if (!f.has("new_table_id")) return fail(Fault::invalid, "new_table_id is required.");
    TRY(table, f.id("new_table_id"));
    return move_active(c, "", table);
  }

  // Lines added to an open order (a resumed order completed with more items).
  http::Result add_items(const Call& c, const http::Body& b) {
    TRY(key, idempotency::key_of(c.req, c.who.business_id));
    TRY(o, find(c));
    TRY_VOID(leave(o));
    if (!active_status(o.status)) return fail(Fault::conflict, "Order #" + std::to_string(o.number) + " is " + o.status + ".");
    TRY(lines, read_lines(b.raw(), o.items.size()));
    for (auto& l : lines) o.items.push_back(std::move(l));
    return save(o, "pos:order:updated", key);
  }

  http::Result void_item(const Call& c) {
    TRY(o, find(c));
    auto item = http::path_id(c.params[1]);
    auto it = std::find_if(o.items.begin(), o.items.end(), [&](const OrderLine& l) { return item && l.id == *item; });
    if (it == o.items.end()) return fail(Fault::not_found, "Order line not found.");
    if (it->voided) return http::ok(order_json(o));
    TRY_VOID(leave(o));
    if (!active_status(o.status)) return fail(Fault::conflict, "A paid order's lines cannot be voided; refund it instead.");
    it->voided = true;
    return save(o, "pos:order:updated");
  }

  // The order's location, for the route's rule; an order of another business is not found.
  Expected<std::optional<int64_t>> location_of(const Call& c) {
    TRY(o, find(c));
    return o.location_id;
  }

 private:
  Expected<Order> find(const Call& c) {
    auto id = http::path_id(c.params[0]);
    auto o = id ? store_.order(c.who.business_id, *id) : std::nullopt;
    if (!o) return fail(Fault::not_found, "Order not found.");
    return *o;
  }

  static Expected<void> leave(const Order& o) {
    if (o.status == "voided" || o.status == "cancelled" || o.status == "refunded")
      return fail(Fault::conflict, "Order #" + std::to_string(o.number) + " is " + o.status + " and can no longer change.");
    return {};
  }

  http::Result save(Order& o, const char* event, const std::optional<IdempotencyKey>& key = std::nullopt) {
    o.updated_at = now_seconds();
    auto r = store_.save_order(o, key, [](const std::optional<Order>& saved) {
      return StoredAnswer{200, order_json(*saved).dump()};
    });
    if (auto* seen = std::get_if<SeenKey>(&r)) return idempotency::replay(*seen);
    const auto& saved = std::get<std::optional<Order>>(r);
    if (!saved) return fail(Fault::conflict, kChanged);
    publish(*saved, event);
    return http::ok(order_json(*saved));
  }

  void publish(const Order& o, const char* type) {
    auto biz = ctx_.stores.accounts->business(o.business_id);
    if (!biz) return;
    ctx_.hub.publish(LiveHub::owner_topic(biz->owner_user_id), type,
                     json{{"order_id", o.id}, {"order_number", o.number}, {"status", o.status}});
  }

  DomainContext& ctx_;
  OrderStore& store_;
};

}  // namespace

json order_json(const Order& o) {
  json items = json::array();
  for (const auto& l : o.items) items.push_back(line_json(l));
  return json{{"id", o.id},
              {"order_id", o.id},
              {"number", o.number},
              {"order_number", o.number},
              {"status", o.status},
              {"location_id", opt_id(o.location_id)},
              {"table_id", opt_id(o.table_id)},
              {"session_id", opt_id(o.session_id)},
              {"customer_id", opt_id(o.customer_id)},
              {"customer_name", o.customer_name},
              {"type", o.type},
              {"payment_method", o.payment_method},
              {"notes", o.notes},
              {"void_reason", o.void_reason.empty() ? json(nullptr) : json(o.void_reason)},
              {"items", items},
              {"subtotal", money(o.totals.subtotal)},
              {"discount", money(o.totals.discount)},
              {"tax", money(o.totals.tax)},
              {"tip", money(o.tip)},
              {"tax_rate", percent(o.tax_rate)},
              {"total", money(o.totals.total)},
              {"client_totals",
               {{"subtotal", opt_money(o.client.subtotal)},
                {"discount", opt_money(o.client.discount)},
                {"tax", opt_money(o.client.tax)},
                {"total", opt_money(o.client.total)}}},
              {"created_by", o.created_by},
              {"created_at", iso_time(o.created_at)},
              {"updated_at", iso_time(o.updated_at)},
              {"paid_at", opt_time(o.paid_at)},
              {"voided_at", opt_time(o.voided_at)},
              {"sent_at", opt_time(o.sent_at)}};
}

std::vector<http::Route> order_routes(DomainContext& ctx) {
  auto s = std::make_shared<Orders>(ctx);
  auto body = [s](http::Result (Orders::*fn)(const Call&, const http::Body&)) {
    return [s, fn](Call& c) { http::with_body(c, [&](const http::Body& b) { return ((*s).*fn)(c, b); }); };
  };
  auto json_of = [s](Expected<json> (Orders::*fn)(const Call&)) {
    return [s, fn](Call& c) { c.reply(http::json_result(((*s).*fn)(c))); };
  };
  // Voids go by the capability of the staff member at the till, at the order's location.
  const auto voider = Access::account().and_staff(http::StaffNeed::can_void);
  http::Scope order_location = [s](const Call& c) -> Expected<std::optional<int64_t>> { return s->location_of(c); };
  return {
      {"GET", "/pos/orders", Access::account(), json_of(&Orders::list)},
      {"POST", "/pos/orders", Access::account(), body(&Orders::create)},
      {"GET", "/pos/orders/held", Access::account(), json_of(&Orders::held)},
      {"GET", "/pos/orders/*", Access::account(), json_of(&Orders::get)},
      // Reopening a paid order (back to pending) also needs a staff member
      // who may void; the handler checks it, as the rule depends on the order.
      {"PUT", "/pos/orders/*/status", Access::account(), body(&Orders::set_status)},
      {"POST", "/pos/orders/*/void", voider, body(&Orders::void_order), http::Run::worker, order_location},
      {"POST", "/pos/orders/*/hold", Access::account(),
       [s](Call& c) { with_optional_body(c, [&](const http::Body&) { return s->move_active(c, "held"); }); }},
      {"POST", "/pos/orders/*/send-to-kitchen", Access::account(),
       [s](Call& c) { with_optional_body(c, [&](const http::Body&) { return s->move_active(c, "sent"); }); }},
      {"POST", "/pos/orders/*/transfer-table", Access::account(), body(&Orders::transfer)},
      {"POST", "/pos/orders/*/items", Access::account(), body(&Orders::add_items)},
      {"DELETE", "/pos/orders/*/items/*", voider, [s](Call& c) { c.reply(s->void_item(c)); }, http::Run::worker,
       order_location},
  };
}

}  // namespace halvo_server
