#pragma once
#include <cstddef>

#include "hardware/kds/formatter.hpp"
#include "util/result.hpp"

namespace halvo_pos::validation::kds {

inline constexpr std::size_t kMaxTicketItems = 200;

Status validate_kds_ticket(const hardware::kds::formatter::KdsTicket& ticket);

}  // namespace halvo_pos::validation::kds
