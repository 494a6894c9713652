#pragma once
// Plain-text kitchen tickets: 40 columns, CR LF line ends, no printer commands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvo_pos::hardware::kds::formatter {

inline constexpr std::size_t kTicketWidth = 40;

struct KdsItem {
  std::string name;
  double quantity = 0;
  std::optional<std::string> notes;
  std::vector<std::string> modifiers;
};

struct KdsTicket {
  std::string order_number;
  std::optional<std::string> station;
  std::optional<std::string> order_type;
  std::optional<std::string> table_number;
  std::vector<KdsItem> items;
  std::optional<std::string> created_at;
};

std::vector<std::uint8_t> format_ticket_text(const KdsTicket& ticket);

}  // namespace halvo_pos::hardware::kds::formatter
