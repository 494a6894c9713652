#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvo_server {

// One tender line of a multi-pay charge.
struct Tender {
  std::string method;
  int64_t amount = 0;  // cents
};

// A charge that settled an order. Amounts in cents.
struct Payment {
  int64_t id = 0;
  int64_t business_id = 0;
  int64_t order_id = 0;
  std::optional<int64_t> location_id, terminal_id, session_id;
  std::string method;       // cash, card, qr, gift_card, other
  int64_t amount = 0;       // what the sale took: the order's total and the tip
  int64_t order_total = 0;  // the order's total when charged
  int64_t tax = 0;
  int64_t tip = 0;
  int64_t cash = 0;         // the part paid in cash, which stays in the drawer
  int64_t card = 0;         // the part paid by card
  std::optional<int64_t> tendered;  // cash handed over, when the till says
  int64_t change = 0;
  std::vector<Tender> tenders;
  std::optional<int64_t> pos_user_id;
  std::optional<int64_t> customer_id;  // earns loyalty points with the charge
  int64_t created_by = 0;
  int64_t created_at = 0;
};

enum class ChargeOutcome { charged, already_paid, changed };

struct ChargeResult {
  ChargeOutcome outcome = ChargeOutcome::charged;
  Payment payment;  // the new charge, or the one that paid the order before
  int64_t loyalty_points = 0;  // earned by this charge
};

}  // namespace halvo_server
