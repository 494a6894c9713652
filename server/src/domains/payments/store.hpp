#pragma once
#include <optional>
#include <string>
#include <vector>

#include "domains/idempotency/service.hpp"
#include "domains/payments/model.hpp"

namespace halvo_server {

class PaymentStore {
 public:
  virtual ~PaymentStore() = default;
  // Records the charge and marks its order paid in one transaction, if the
  // order is still at order_version and open. An order that was paid
  // meanwhile answers already_paid with the charge that paid it; any other
  // change answers changed. With a customer on the order, the charge earns
  // one loyalty point per whole unit of its amount, once per order.
  virtual idempotency::Keyed<ChargeResult> charge(const Payment& p, int64_t order_version,
                                                  const std::optional<IdempotencyKey>& key,
                                                  const idempotency::AnswerOf<ChargeResult>& answer) = 0;
  // Oldest first.
  virtual std::vector<Payment> payments(int64_t business_id, int64_t order_id) = 0;
};

}  // namespace halvo_server
