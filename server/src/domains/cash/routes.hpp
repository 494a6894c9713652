#pragma once
#include <optional>
#include <vector>

#include "domains/cash/model.hpp"
#include "domains/context.hpp"
#include "http/json.hpp"
#include "http/router.hpp"

namespace halvo_server {

// Register sessions (open, current, list, close) and the cash movements of a session.
std::vector<http::Route> cash_routes(DomainContext& ctx);

http::json session_json(const RegisterSession& s);

// The open register session a till's money belongs to: the one named (when
// still open), else the terminal's open one, else the location's only open one.
std::optional<RegisterSession> open_session_for(CashStore& cash, int64_t business_id, std::optional<int64_t> named,
                                                std::optional<int64_t> terminal_id, std::optional<int64_t> location_id);

}  // namespace halvo_server
