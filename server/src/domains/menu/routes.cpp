/*
 * Serves a business's menu items and lets owners and admins change them. The list is written as
 * JSON text by hand in menu_list_body, which must give the same fields as menu_item_json, used for
 * single answers. An edit is first validated against an empty item, then applied inside the
 * store's modify_menu_item, which hands back the item before and after. Stock moving into the low
 * or out range is published to the business's terminals through the hub.
 */
#include "domains/menu/routes.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/money.hpp"
#include "http/body.hpp"
#include "http/json.hpp"

namespace halvo_server {

using http::Access;
using http::Body;
using http::Call;
using http::json;
using http::Role;
using http::Run;

namespace {

// Stock at or below this, but above zero, counts as low.
constexpr double kLowStock = 5;

json menu_item_json(const MenuItem& m) {
  // A missing stock or tax rate becomes null, and an empty image becomes null, while an empty sku,
  // description or barcode stays an empty string.
  auto opt = [](const std::optional<double>& v) { return v ? json(*v) : json(nullptr); };
  auto text_or_null = [](const std::string& v) { return v.empty() ? json(nullptr) : json(v); };
  return json{{"id", m.id},
              {"name", m.name},
              {"price", cents_to_number(m.price_cents)},
              {"category", m.category.empty() ? json("Other") : json(m.category)},
              {"image", text_or_null(m.image)},
              {"available", m.available},
              {"sku", m.sku},
              {"stock", opt(m.stock)},
              {"description", m.description},
              {"tax_rate", opt(m.tax_rate)},
              {"barcode", m.barcode}};
}

// The menu list is the largest answer the terminals load; writing it directly
// avoids building a document tree of some 500 nodes per request. It must stay
// identical in meaning to menu_item_json.
void append_string(std::string& out, std::string_view v) {
  out.push_back('"');
  for (unsigned char ch : v) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", ch);
          out += buf;
        } else {
          out.push_back(static_cast<char>(ch));
        }
    }
  }
  out.push_back('"');
}

void append_number(std::string& out, double d) {
  // JSON has no NaN or infinity, so they are written as null.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[32];
  // to_chars gives the shortest text that reads back as the same double.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

std::string menu_list_body(const std::vector<MenuItem>& items) {
  std::string out;
  // About 320 bytes per item, so the string rarely has to grow.
  out.reserve(64 + items.size() * 320);
  out += "{\"items\":[";
  bool first = true;
  for (const auto& m : items) {
    if (!first) out.push_back(',');
    first = false;
    out += "{\"id\":" + std::to_string(m.id) + ",\"name\":";
    append_string(out, m.name);
    out += ",\"price\":";
    append_number(out, cents_to_number(m.price_cents));
    out += ",\"category\":";
    append_string(out, m.category.empty() ? "Other" : m.category);
    out += ",\"image\":";
    if (m.image.empty()) out += "null";
    else append_string(out, m.image);
    out += m.available ? ",\"available\":true" : ",\"available\":false";
    out += ",\"sku\":";
    append_string(out, m.sku);
    out += ",\"stock\":";
    if (m.stock) append_number(out, *m.stock);
    else out += "null";
    out += ",\"description\":";
    append_string(out, m.description);
    out += ",\"tax_rate\":";
    if (m.tax_rate) append_number(out, *m.tax_rate);
    else out += "null";
    out += ",\"barcode\":";
    append_string(out, m.barcode);
    out.push_back('}');
  }
  out += "]}";
  return out;
}

Expected<MenuItem> apply(MenuItem m, const Body& b) {
  TRY(price, b.money("price", 0, 1e9));
  if (price) m.price_cents = *price;
  // Checked by presence, so an explicit null clears stock while an absent key keeps it; tax_rate
  // works the same way.
  if (b.contains("stock")) {
    TRY(stock, b.number("stock", -1e9, 1e9));
    m.stock = stock;  // null clears it
  }
  TRY(available, b.boolean("available"));
  if (available) m.available = *available;
  TRY(name, b.text("name", 200));
  if (name) {
    if (name->empty()) return fail(Fault::invalid, "name must not be blank.");
    m.name = *name;
  }
  // Each text field is copied only when present, with its own length limit; the member pointer
  // picks the field.
  for (auto [key, max, field] : {std::tuple{"category", 100, &MenuItem::category}, std::tuple{"sku", 100, &MenuItem::sku},
                                 std::tuple{"barcode", 100, &MenuItem::barcode},
                                 std::tuple{"description", 2000, &MenuItem::description}}) {
    TRY(v, b.text(key, static_cast<std::size_t>(max)));
    if (v) m.*field = *v;
  }
  if (b.contains("tax_rate")) {
    TRY(tax, b.number("tax_rate", 0, 100));
    m.tax_rate = tax;
  }
  return m;
}

Expected<json> update(MenuContext& ctx, const http::Caller& who, int64_t id, const Body& b) {
  // The body's checks do not depend on the item, so a failure shows here and
  // the edit inside the store's transaction cannot fail.
  if (auto check = apply(MenuItem{}, b); !check) return std::unexpected(check.error());
  // The callback dereferences apply's result, which the check above has shown succeeds for this
  // body.
  auto changed = ctx.stores.menu->modify_menu_item(who.business_id, id, [&b](MenuItem& m) { m = *apply(m, b); });
  if (!changed) return fail(Fault::not_found, "Menu item not found.");
  const std::optional<double> before = changed->first.stock;
  const MenuItem& m = changed->second;
  // Stock crossing into low or out publishes an alert to the business's terminals.
  if (m.stock && (!before || *before != *m.stock)) {
    json fields = {{"product_id", m.id}, {"product_name", m.name}, {"current_qty", *m.stock}, {"threshold", kLowStock}};
    if (*m.stock <= 0 && (!before || *before > 0))
      ctx.hub.publish_to_business(who.business_id, "pos:stock:out", fields);
    else if (*m.stock > 0 && *m.stock <= kLowStock && (!before || *before > kLowStock))
      ctx.hub.publish_to_business(who.business_id, "pos:stock:low", fields);
  }
  return menu_item_json(m);
}

}  // namespace

std::vector<http::Route> menu_routes(MenuContext& ctx) {
  // PUT and PATCH share this handler, and both change only the fields present in the body.
  auto put = [&ctx](Call& c) {
    auto id = http::path_id(c.params[0]);
    if (!id) return c.reply(http::error_response(404, "Menu item not found."));
    http::with_body(c, [&](const Body& b) { return http::json_result(update(ctx, c.who, *id, b)); });
  };
  const auto change = Access::at_least(Role::admin, "Only the business owner or an admin can change the menu.")
                          .and_staff(http::StaffNeed::manager);
  // The menu belongs to the whole business; an item of another is not found.
  http::Scope item = [&ctx](const Call& c) -> Expected<std::optional<int64_t>> {
    auto id = http::path_id(c.params[0]);
    // The scope gives no location, since the menu is business-wide; it only turns an item of
    // another business into not found.
    if (!id || !ctx.stores.menu->menu_item(c.who.business_id, *id)) return fail(Fault::not_found, "Menu item not found.");
    return std::optional<int64_t>();
  };
  return {
      {"GET", "/pos/menu-items", Access::account(),
       [&ctx](Call& c) {
         http::Response r;
         r.body = menu_list_body(ctx.stores.menu->menu_items(c.who.business_id));
         // no-store keeps caches from serving a list older than the latest edit.
         r.headers.emplace_back("Cache-Control", "no-store");
         c.reply(std::move(r));
       }},
      {"PUT", "/pos/menu-items/*", change, put, Run::worker, item},
      {"PATCH", "/pos/menu-items/*", change, put, Run::worker, item},
  };
}

}  // namespace halvo_server
