#pragma once
#include <vector>

#include "domains/context.hpp"
#include "http/router.hpp"

namespace halvo_server {

// What the settings routes are given: only the stores and helpers they use.
struct SettingsContext {
  struct Uses {
    SettingsStore* settings;
  } stores;
};

std::vector<http::Route> settings_routes(SettingsContext& ctx);

}  // namespace halvo_server
