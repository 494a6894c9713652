#pragma once
#include <vector>

#include "domains/context.hpp"
#include "http/router.hpp"

namespace halvo_server {

// What the menu routes are given: only the stores and helpers they use.
struct MenuContext {
  struct Uses {
    MenuStore* menu;
  } stores;
  LiveHub& hub;
};

std::vector<http::Route> menu_routes(MenuContext& ctx);

}  // namespace halvo_server
