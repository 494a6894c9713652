#pragma once
#include <vector>

#include "domains/context.hpp"
#include "http/router.hpp"

namespace halvo_server {

// What the loyalty routes are given: only the stores and helpers they use.
struct LoyaltyContext {
  struct Uses {
    LoyaltyStore* loyalty;
    OrderStore* orders;
    PaymentStore* payments;
  } stores;
};

// Loyalty points earned by paid orders, and a customer's balance.
std::vector<http::Route> loyalty_routes(LoyaltyContext& ctx);

}  // namespace halvo_server
