#pragma once
// What the domains' contexts are made of; each domain's routes.hpp names its own.
#include <cstdint>
#include <string>

#include "domains/stores.hpp"
#include "http/pool.hpp"
#include "identity/passwords.hpp"
#include "live/hub.hpp"

namespace halvo_server {
class StaffSessions;
}  // namespace halvo_server
