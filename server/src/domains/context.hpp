#pragma once
#include <string>

#include "http/message.hpp"
#include "http/pool.hpp"
#include "identity/passwords.hpp"
#include "live/hub.hpp"
#include "storage/stores.hpp"

namespace halvo_server {
class StaffSessions;
}

namespace halvo_server {

// What the domains' routes share.
struct DomainContext {
  Stores& stores;
  StaffSessions& sessions;
  LiveHub& hub;
  http::WorkPool& hashing;  // slow PIN hashing, off the storage workers
  http::Scheduler& scheduler;
  HashCost hash_cost = HashCost::interactive;
  int pin_max_failures = 5;
  int pin_lock_seconds = 300;
  std::string public_url;
  // How long a till may replay a sale made offline (its key is kept as long).
  int64_t offline_window_seconds = 30 * 86400;
};

}  // namespace halvo_server
