#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "domains/idempotency/service.hpp"
#include "domains/orders/service.hpp"
#include "domains/payments/model.hpp"
#include "domains/payments/store.hpp"
#include "domains/stores.hpp"
#include "identity/access.hpp"
#include "live/hub.hpp"

namespace halvo_server {

// A charge as the till asks for it.
struct ChargeRequest {
  std::string method;
  int64_t paid = 0;
  std::optional<int64_t> tip, tendered, change;
  std::vector<Tender> tenders;  // a multi-pay charge's lines; empty: one method
  std::optional<int64_t> terminal_id, session_id;
};

// The charge and the order as it stands after it.
struct Charged {
  Order order;
  ChargeResult result;
};

// The charge rules: what is still due on a (reopened) order, the tip, the
// tender lines, the drawer the cash goes to, and what the terminals are told.
class PaymentService {
 public:
  struct Uses {
    CashStore* cash;
    OrderStore* orders;
    PaymentStore* payments;
    TerminalStore* terminals;
  };
  PaymentService(Uses stores, LiveHub& hub) : st_(stores), hub_(hub) {}

  // The answer kept with the key is given the charge; a key seen before
  // answers what it kept.
  Expected<idempotency::Keyed<Charged>> charge(const Caller& who, int64_t order_id, const ChargeRequest& in,
                                               const std::optional<IdempotencyKey>& key,
                                               const idempotency::AnswerOf<Charged>& answer);

 private:
  Uses st_;
  LiveHub& hub_;
};

}  // namespace halvo_server
