#pragma once
// The orders' wire form (order_json itself is in service.hpp, for other domains).
#include "domains/orders/model.hpp"
#include "http/json.hpp"

namespace halvo_server {

http::json line_json(const OrderLine& l);

}  // namespace halvo_server
