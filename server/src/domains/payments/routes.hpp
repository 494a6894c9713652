#pragma once
#include <vector>

#include "domains/context.hpp"
#include "http/router.hpp"

namespace halvo_server {

// Charging an order, and splitting it.
std::vector<http::Route> payment_routes(DomainContext& ctx);

}  // namespace halvo_server
