#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvo_server {

// Percentages (discounts, tax rates) are kept as whole millionths of the
// whole (1e-4 percent: 8.875 % is 88750), so line sums are exact integers.
inline constexpr int64_t kPercentScale = 10000;

struct OrderLine {
  int64_t id = 0;  // 0 until stored
  int64_t menu_item_id = 0;  // 0: none given
  std::string name, notes;
  int64_t quantity = 1;
  int64_t unit_price_cents = 0;
  int64_t discount_pct = 0;  // in 1e-4 percent
  int64_t tax_rate = 0;      // in 1e-4 percent
  bool voided = false;
  // The menu's price when the sale was rung up; a unit price that differs
  // is an override by the staff member named.
  std::optional<int64_t> menu_price_cents, override_by;
  // Worked out by price_order, never taken from the client.
  int64_t gross_cents = 0, discount_cents = 0, tax_cents = 0, total_cents = 0;
};

struct OrderTotals {
  int64_t subtotal = 0, discount = 0, tax = 0, total = 0;
};

// What the terminal said the totals were, kept beside ours for comparison.
struct ClientTotals {
  std::optional<int64_t> subtotal, discount, tax, total;
};

struct Order {
  int64_t id = 0;
  int64_t business_id = 0;
  int64_t number = 0;  // human order number, per business
  std::optional<int64_t> location_id, table_id, session_id, customer_id;
  std::string type, status = "pending", customer_name, payment_method, notes, void_reason;
  std::vector<OrderLine> items;
  OrderTotals totals;
  ClientTotals client;
  int64_t tip = 0;  // cents, set by the charge
  // The till's own tax rate on the whole order (1e-4 percent), over the lines' totals.
  int64_t tax_rate = 0;
  int64_t created_by = 0;
  int64_t created_at = 0, updated_at = 0;
  std::optional<int64_t> paid_at, voided_at, sent_at;
  int64_t version = 0;  // bumped by every change, for compare-and-set
};

struct OrderQuery {
  int64_t business_id = 0;
  std::optional<std::string> status;
  std::optional<int64_t> location_id;
  std::optional<std::vector<int64_t>> locations;  // only these (a member's own)
  std::string search;               // lower case; empty: no search
  std::optional<int64_t> number;    // with a search that is an order number
  int64_t offset = 0, limit = 25;
};

struct OrderPage {
  std::vector<Order> orders;
  int64_t total = 0;
};

// Works out every line's amounts and the order's totals from the lines.
// Voided lines count for nothing.
void price_order(Order& o);

// The lower-case text the order search looks in.
std::string search_text(const Order& o);

// The terminal's status words; anything else is refused.
bool known_status(const std::string& s);
// Statuses from which an order can still change and be voided.
bool active_status(const std::string& s);

}  // namespace halvo_server
