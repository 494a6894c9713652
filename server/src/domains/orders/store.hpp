#pragma once
#include <optional>
#include <vector>

#include "domains/idempotency/service.hpp"
#include "domains/orders/model.hpp"

namespace halvo_server {

class OrderStore {
 public:
  virtual ~OrderStore() = default;
  // Orders come and go with the amounts the orders domain worked out.
  // Numbers and stores a new order with its lines, and keeps answer(order)
  // with the key, all in one transaction. A key already seen writes nothing.
  virtual idempotency::Keyed<Order> create_order(Order order, const std::optional<IdempotencyKey>& key,
                                                 const idempotency::AnswerOf<Order>& answer) = 0;
  virtual std::optional<Order> order(int64_t business_id, int64_t id) = 0;
  virtual OrderPage orders(const OrderQuery& q) = 0;
  virtual std::vector<Order> held_orders(int64_t business_id, std::optional<int64_t> location_id) = 0;
  // Writes the order's fields and lines (lines with id 0 are added) if it is
  // still at o.version; returns the stored order at its new version, or
  // nullopt when it changed meanwhile (or is gone). A key already seen writes nothing.
  virtual idempotency::Keyed<std::optional<Order>> save_order(const Order& o, const std::optional<IdempotencyKey>& key,
                                                              const idempotency::AnswerOf<std::optional<Order>>& answer) = 0;
  // Stores a split the orders domain worked out: each part becomes a new
  // order, numbered, taking its lines (by id) from rest's order, and rest
  // keeps its new amounts; only if that order is still at rest.version and
  // open. Answers rest and the parts, or nullopt when it changed meanwhile
  // (or is gone). A key already seen writes nothing.
  virtual idempotency::Keyed<std::optional<std::vector<Order>>> split_order(
      const Order& rest, std::vector<Order> parts, const std::optional<IdempotencyKey>& key,
      const idempotency::AnswerOf<std::optional<std::vector<Order>>>& answer) = 0;
  // Bulk load in one transaction, numbering as create_order does (seeding, benchmarks).
  virtual void import_orders(std::vector<Order>& orders) = 0;
};

}  // namespace halvo_server
