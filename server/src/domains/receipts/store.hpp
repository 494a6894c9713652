/*
 * Keeps receipts per business. create_receipt stores one under an optional idempotency key, with
 * answer as the response kept for that key; receipt finds one by id; receipts pages through them,
 * optionally for one order.
 */
#pragma once
#include <optional>
#include <vector>

#include "domains/idempotency/service.hpp"
#include "domains/receipts/model.hpp"

namespace halvo_server {

class ReceiptStore {
 public:
  virtual ~ReceiptStore() = default;
  virtual idempotency::Keyed<Receipt> create_receipt(Receipt r, const std::optional<IdempotencyKey>& key,
                                                     const idempotency::AnswerOf<Receipt>& answer) = 0;
  virtual std::optional<Receipt> receipt(int64_t business_id, int64_t id) = 0;
  // Newest first.
  virtual std::vector<Receipt> receipts(int64_t business_id, std::optional<int64_t> order_id, int64_t offset,
                                        int64_t limit) = 0;
};

}  // namespace halvo_server
