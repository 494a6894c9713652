#pragma once
#include <vector>

#include "domains/context.hpp"
#include "http/router.hpp"

namespace halvo_server {

// What the terminals routes are given: only the stores and helpers they use.
struct TerminalsContext {
  struct Uses {
    LocationStore* locations;
    TerminalStore* terminals;
  } stores;
};

std::vector<http::Route> terminal_routes(TerminalsContext& ctx);

}  // namespace halvo_server
