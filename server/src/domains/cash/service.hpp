#pragma once
#include <cstdint>
#include <optional>

#include "domains/cash/model.hpp"
#include "domains/cash/store.hpp"

namespace halvo_server {

// The open register session a till's money belongs to: the one named (when
// still open), else the terminal's open one, else the location's only open one.
std::optional<RegisterSession> open_session_for(CashStore& cash, int64_t business_id, std::optional<int64_t> named,
                                                std::optional<int64_t> terminal_id, std::optional<int64_t> location_id);

}  // namespace halvo_server
