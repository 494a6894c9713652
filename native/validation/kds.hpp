/*
 * Declares validate_kds_ticket for a records::KdsTicket, alongside kMaxTicketItems, a limit of
 * 200.
 */
#pragma once
#include <cstddef>

#include "records/kds.hpp"
#include "util/result.hpp"

namespace halvo_pos::validation::kds {

inline constexpr std::size_t kMaxTicketItems = 200;

Status validate_kds_ticket(const records::KdsTicket& ticket);

}  // namespace halvo_pos::validation::kds
