#pragma once
// Plain-text kitchen tickets: 40 columns, CR LF line ends, no printer commands.
#include <cstdint>
#include <vector>

#include "records/kds.hpp"

namespace halvo_pos::hardware::kds::formatter {

inline constexpr std::size_t kTicketWidth = 40;

using records::KdsItem;
using records::KdsTicket;

std::vector<std::uint8_t> format_ticket_text(const KdsTicket& ticket);

}  // namespace halvo_pos::hardware::kds::formatter
