/*
 * Turns an order and its lines into the JSON the API answers with. line_json builds one object per
 * line, and order_json nests those under "items" beside the order's header fields, totals, tip and
 * times. Amounts go out through wire::money, and rates through percent. Absent ids, times and
 * client amounts are written as null.
 */
#include "domains/orders/wire.hpp"

#include "common/money.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "common/wire.hpp"
#include "domains/orders/service.hpp"

namespace halvo_server {

using http::json;
using wire::money;
using wire::opt_id;
using wire::opt_money;
using wire::opt_time;

// Rates are kept as whole parts of kPercentScale. They are cast to double before dividing, so a
// rate below one whole scale unit is not lost to integer division.
static json percent(int64_t parts) { return static_cast<double>(parts) / kPercentScale; }

// A menu_item_id that tests false is sent as null, and menu_price is null when the line has none.
// The status is only "voided" or "active", taken from the voided flag. The line's "subtotal" is
// its gross amount, before discount and tax.
json line_json(const OrderLine& l) {
  return json{{"id", l.id},
              {"menu_item_id", l.menu_item_id ? json(l.menu_item_id) : json(nullptr)},
              {"name", l.name},
              {"quantity", l.quantity},
              {"unit_price", money(l.unit_price_cents)},
              {"discount_pct", percent(l.discount_pct)},
              {"tax_rate", percent(l.tax_rate)},
              {"notes", l.notes},
              {"menu_price", l.menu_price_cents ? money(*l.menu_price_cents) : json(nullptr)},
              {"price_override_by", opt_id(l.override_by)},
              {"status", l.voided ? "voided" : "active"},
              {"subtotal", money(l.gross_cents)},
              {"discount", money(l.discount_cents)},
              {"tax", money(l.tax_cents)},
              {"total", money(l.total_cents)}};
}

// The items array is built first so it can sit inside the order object. An empty void_reason goes
// out as null. The amounts kept under client sit beside the order's own totals, each null when
// unset.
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

}  // namespace halvo_server
