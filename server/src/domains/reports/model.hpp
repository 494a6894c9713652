#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvo_server {

// A business day's figures, in cents, over [from, to).
struct DayFigures {
  int64_t gross_sales = 0;  // totals of the orders charged (tax in, tips out)
  int64_t tax = 0, tips = 0, discounts = 0;
  int64_t refunds = 0;  // orders refunded in the day
  int64_t voids = 0;    // totals of the orders voided in the day
  int64_t void_count = 0;
  int64_t order_count = 0;  // charges
  int64_t cash_sales = 0, card_sales = 0, other_sales = 0;
  int64_t cash_drops = 0, paid_outs = 0, paid_ins = 0;
  int64_t opening_float = 0, closing_cash = 0;  // of the register sessions opened in the day
  int64_t sessions = 0;
};

struct DayQuery {
  int64_t business_id = 0;
  int64_t from = 0, to = 0;  // unix seconds
  std::optional<std::vector<int64_t>> locations;  // only these; nullopt: every location and none
};

}  // namespace halvo_server
