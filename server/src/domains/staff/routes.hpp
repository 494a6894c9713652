#pragma once
#include <vector>

#include "domains/context.hpp"
#include "http/router.hpp"

namespace halvo_server {

// What the staff routes are given: only the stores and helpers they use.
struct StaffContext {
  struct Uses {
    AccountStore* accounts;
    LocationStore* locations;
    StaffStore* staff;
  } stores;
  StaffSessions& sessions;
  LiveHub& hub;
  http::WorkPool& hashing;  // slow PIN hashing, off the storage workers
  http::Scheduler& scheduler;
  HashCost hash_cost;
  int pin_max_failures;
  int pin_lock_seconds;
};

std::vector<http::Route> staff_routes(StaffContext& ctx);

}  // namespace halvo_server
