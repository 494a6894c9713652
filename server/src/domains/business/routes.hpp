#pragma once
#include <vector>

#include "domains/context.hpp"
#include "http/router.hpp"

namespace halvo_server {

// What the business routes are given: only the stores and helpers they use.
struct BusinessContext {
  struct Uses {
    AccountStore* accounts;
  } stores;
};

std::vector<http::Route> business_routes(BusinessContext& ctx);

}  // namespace halvo_server
