/*
 * Checks a kitchen display ticket field by field and returns the first failure. Each message names
 * the field path, such as "items[2].modifiers[0]". Text limits come from text::, quantities from
 * money::, and the modifier cap is shared with receipts.
 */
#include "validation/kds.hpp"

#include "util/fmt.hpp"
#include "validation/money.hpp"
#include "validation/receipt.hpp"  // the modifier limit
#include "validation/text.hpp"

namespace halvo_pos::validation::kds {
using util::fmt::format;

Status validate_kds_ticket(const records::KdsTicket& t) {
  TRY(text::validate_printable("order_number", t.order_number, 64));
  TRY(text::validate_optional("station", t.station, 40));
  TRY(text::validate_optional("order_type", t.order_type, 40));
  TRY(text::validate_optional("table_number", t.table_number, 20));
  TRY(text::validate_optional("created_at", t.created_at, 40));

  // A ticket needs between one and kMaxTicketItems items.
  if (t.items.empty()) return fail("KDS ticket must contain at least one item");
  if (t.items.size() > kMaxTicketItems) {
    return fail(format("Too many items on KDS ticket ({} > {})", t.items.size(), kMaxTicketItems));
  }
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    const auto& item = t.items[i];
    const std::string prefix = format("items[{}]", i);
    TRY(text::validate_printable(prefix + ".name", item.name, 120));
    // A name that passes the printable check but is only blanks fails here.
    if (text::is_blank(item.name)) return fail(prefix + ".name is empty");
    // The quantity error is prefixed with the item path, for example "items[0]: …".
    if (auto q = money::validate_quantity(item.quantity); !q) return fail(format("{}: {}", prefix, q.error()));
    if (item.modifiers.size() > receipt::kMaxModifiers) return fail(prefix + " has too many modifiers");
    for (std::size_t j = 0; j < item.modifiers.size(); ++j) {
      TRY(text::validate_printable(format("{}.modifiers[{}]", prefix, j), item.modifiers[j], 200));
    }
    // Notes are optional, up to 200 characters.
    TRY(text::validate_optional(prefix + ".notes", item.notes, 200));
  }
  return {};
}

}  // namespace halvo_pos::validation::kds
