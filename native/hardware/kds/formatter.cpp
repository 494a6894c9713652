#include "hardware/kds/formatter.hpp"

#include <string_view>

#include "hardware/escpos.hpp"
#include "util/fmt.hpp"

namespace halvo_pos::hardware::kds::formatter {
namespace {

void line(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back('\r');
  out.push_back('\n');
}

// "HH:MM" from an ISO-8601 date-time: the five bytes after the first 'T'.
// Left out when there is no 'T', fewer than five bytes follow it, or the cut
// would split a multi-byte character.
std::optional<std::string_view> clock_part(std::string_view created_at) {
  const auto t = created_at.find('T');
  if (t == std::string_view::npos || created_at.size() - t - 1 < 5) return std::nullopt;
  const std::string_view hhmm = created_at.substr(t + 1, 5);
  const std::size_t end = t + 6;
  if (end < created_at.size() && (static_cast<unsigned char>(created_at[end]) & 0xC0) == 0x80) return std::nullopt;
  if ((static_cast<unsigned char>(hhmm.front()) & 0xC0) == 0x80) return std::nullopt;
  return hhmm;
}

}  // namespace

std::vector<std::uint8_t> format_ticket_text(const KdsTicket& ticket, const charset::Encoder& encoder) {
  std::vector<std::uint8_t> out;
  out.reserve(512);
  if (const auto* page = encoder.page()) {
    const auto select = escpos::select_code_table(page->escpos_table);
    out.insert(out.end(), select.begin(), select.end());
  }
  const auto text = [&](std::string_view utf8) { line(out, encoder.encode(utf8)); };
  const std::string rule_eq(kTicketWidth, '=');

  line(out, rule_eq);
  // Measured after encoding: in printed columns for a code page, bytes for UTF-8.
  const std::string left = encoder.encode("ORDER #" + ticket.order_number);
  const std::string right = encoder.encode(ticket.station ? std::string_view(*ticket.station) : "KITCHEN");
  std::string header = left;
  if (left.size() + right.size() < kTicketWidth) header.append(kTicketWidth - left.size() - right.size(), ' ');
  header += right;
  line(out, header);

  if (ticket.order_type) {
    std::string kind = *ticket.order_type;
    if (ticket.table_number && !ticket.table_number->empty()) kind += " | TABLE " + *ticket.table_number;
    text(kind);
  }
  if (ticket.created_at) {
    if (auto hhmm = clock_part(*ticket.created_at)) text("Time: " + std::string(*hhmm));
  }
  line(out, std::string(kTicketWidth, '-'));

  for (const auto& item : ticket.items) {
    text(util::fmt::fixed(item.quantity, 0) + "x " + item.name);
    for (const auto& modifier : item.modifiers) text("   + " + modifier);
    if (item.notes && !item.notes->empty()) text("   * " + *item.notes);
  }
  line(out, rule_eq);
  return out;
}

}  // namespace halvo_pos::hardware::kds::formatter
