#pragma once
#include <vector>

#include "domains/context.hpp"
#include "http/router.hpp"

namespace halvo_server {

// What the locations routes are given: only the stores and helpers they use.
struct LocationsContext {
  struct Uses {
    AccountStore* accounts;
    LocationStore* locations;
  } stores;
};

std::vector<http::Route> location_routes(LocationsContext& ctx);

}  // namespace halvo_server
