#pragma once
#include <optional>
#include <vector>

#include "domains/cash/model.hpp"
#include "domains/context.hpp"
#include "http/json.hpp"
#include "http/router.hpp"

namespace halvo_server {

// What the cash routes are given: only the stores and helpers they use.
struct CashContext {
  struct Uses {
    CashStore* cash;
    IdempotencyStore* idempotency;
    LocationStore* locations;
    TerminalStore* terminals;
  } stores;
};

// Register sessions (open, current, list, close) and the cash movements of a session.
std::vector<http::Route> cash_routes(CashContext& ctx);

http::json session_json(const RegisterSession& s);


}  // namespace halvo_server
