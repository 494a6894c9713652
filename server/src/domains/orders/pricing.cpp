/*
 * Works out each order line's gross, discount, tax and total from unit price, quantity and rates,
 * then the order's totals. Voided lines keep their own figures but add nothing to the order.
 */
#include "domains/orders/service.hpp"

namespace halvo_server {

namespace {

// amount * parts / kPercentScale / 100, rounded half away from zero.
int64_t percent_of(int64_t amount, int64_t parts) {
  __int128 num = static_cast<__int128>(amount) * parts;
  __int128 den = static_cast<__int128>(kPercentScale) * 100;
  // Half the divisor is added before dividing, so 18.75 cents becomes 19 and -18.75 becomes -19.
  __int128 q = (num < 0 ? -num : num) * 2 + den;
  q /= den * 2;
  return static_cast<int64_t>(num < 0 ? -q : q);
}


}  // namespace

void price_order(Order& o) {
  o.totals = {};
  for (auto& l : o.items) {
    l.gross_cents = l.unit_price_cents * l.quantity;
    l.discount_cents = percent_of(l.gross_cents, l.discount_pct);
    l.tax_cents = percent_of(l.gross_cents - l.discount_cents, l.tax_rate);
    l.total_cents = l.gross_cents - l.discount_cents + l.tax_cents;
    if (l.voided) continue;
    o.totals.subtotal += l.gross_cents;
    o.totals.discount += l.discount_cents;
    o.totals.tax += l.tax_cents;
    o.totals.total += l.total_cents;
  }
  // The till's rate is applied to the running total, which already holds each line's tax.
  const int64_t order_tax = percent_of(o.totals.total, o.tax_rate);
  o.totals.tax += order_tax;
  o.totals.total += order_tax;
}

}  // namespace halvo_server
