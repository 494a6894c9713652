#pragma once
#include <vector>

#include "domains/context.hpp"
#include "http/router.hpp"

namespace halvo_server {

// What the payments routes are given: only the stores and helpers they use.
struct PaymentsContext {
  struct Uses {
    CashStore* cash;
    IdempotencyStore* idempotency;
    OrderStore* orders;
    PaymentStore* payments;
    TerminalStore* terminals;
  } stores;
  LiveHub& hub;
};

// Charging an order, and splitting it.
std::vector<http::Route> payment_routes(PaymentsContext& ctx);

}  // namespace halvo_server
