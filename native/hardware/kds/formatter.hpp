#pragma once
// Plain-text kitchen tickets: 40 columns, CR LF line ends, no printer commands
// but the code page selection when one is set.
#include <cstdint>
#include <vector>

#include "hardware/charset.hpp"
#include "records/kds.hpp"

namespace halvo_pos::hardware::kds::formatter {

inline constexpr std::size_t kTicketWidth = 40;

using records::KdsItem;
using records::KdsTicket;

// An encoder with a code page puts its ESC t n before the first line.
std::vector<std::uint8_t> format_ticket_text(const KdsTicket& ticket, const charset::Encoder& encoder = {});

}  // namespace halvo_pos::hardware::kds::formatter
