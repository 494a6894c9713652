#pragma once
#include "domains/orders/model.hpp"
#include "http/json.hpp"

namespace halvo_server {

// The wire form of an order, which charges and receipts answer with too.
http::json order_json(const Order& o);

}  // namespace halvo_server
