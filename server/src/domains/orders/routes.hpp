#pragma once
#include <vector>

#include "domains/context.hpp"
#include "domains/orders/service.hpp"
#include "http/json.hpp"
#include "http/router.hpp"

namespace halvo_server {

// What the orders routes are given: only the stores and helpers they use.
struct OrdersContext {
  struct Uses {
    CashStore* cash;
    IdempotencyStore* idempotency;
    LocationStore* locations;
    MenuStore* menu;
    OrderStore* orders;
  } stores;
  StaffSessions& sessions;
  LiveHub& hub;
  int64_t offline_window_seconds;  // how long a till may replay a sale made offline
};

std::vector<http::Route> order_routes(OrdersContext& ctx);

}  // namespace halvo_server
