#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace halvo_server {

struct ReceiptLine {
  std::string name;
  int64_t qty = 0;
  int64_t price_cents = 0;  // unit price
  int64_t total_cents = 0;
};

struct ReceiptPayment {
  std::string method;  // cash, card, gift_card, other
  int64_t amount_cents = 0;
  int64_t tip_cents = 0;
  std::string reference;
};

// What was sold, as it stood when the receipt was made; later changes to the
// order do not rewrite it.
struct Receipt {
  int64_t id = 0;
  int64_t business_id = 0;
  int64_t order_id = 0;
  int64_t order_number = 0;
  std::string customer_name;
  int64_t subtotal_cents = 0, discount_cents = 0, tax_cents = 0, total_cents = 0;
  std::vector<ReceiptLine> items;
  std::vector<ReceiptPayment> payments;
  int64_t printed_at = 0, created_at = 0;
  std::string email_status;  // of the latest e-mail: "", queued, sent, failed
};

}  // namespace halvo_server
