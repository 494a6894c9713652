#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/money.hpp"

namespace halvo_server {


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
  // Worked out by the orders domain (price_order), never taken from the client.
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

// The terminal's status words, the only place they are listed; anything
// else is refused. The order search keeps a status as its position here
// ('a' + index), so new ones go at the end. An open status is one from which
// an order can still change and be voided.
struct OrderStatus {
  std::string_view name;
  bool open;
};
inline constexpr std::array<OrderStatus, 12> kOrderStatuses = {{{"pending", true},
                                                                 {"confirmed", true},
                                                                 {"preparing", true},
                                                                 {"ready", true},
                                                                 {"served", true},
                                                                 {"paid", false},
                                                                 {"cancelled", false},
                                                                 {"voided", false},
                                                                 {"refunded", false},
                                                                 {"held", true},
                                                                 {"open", true},
                                                                 {"sent", true}}};

inline const OrderStatus* find_status(std::string_view s) {
  for (const auto& st : kOrderStatuses)
    if (st.name == s) return &st;
  return nullptr;
}
inline bool known_status(std::string_view s) { return find_status(s) != nullptr; }
inline bool active_status(std::string_view s) {
  const auto* st = find_status(s);
  return st && st->open;
}

}  // namespace halvo_server
