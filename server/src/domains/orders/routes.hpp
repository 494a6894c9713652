#pragma once
#include <vector>

#include "domains/context.hpp"
#include "domains/orders/model.hpp"
#include "http/json.hpp"
#include "http/router.hpp"

namespace halvo_server {

std::vector<http::Route> order_routes(DomainContext& ctx);

// The wire form of an order (receipts reuse it).
http::json order_json(const Order& o);

}  // namespace halvo_server
