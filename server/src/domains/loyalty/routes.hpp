#pragma once
#include <vector>

#include "domains/context.hpp"
#include "http/router.hpp"

namespace halvo_server {

// Loyalty points earned by paid orders, and a customer's balance.
std::vector<http::Route> loyalty_routes(DomainContext& ctx);

}  // namespace halvo_server
