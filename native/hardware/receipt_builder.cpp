#include "hardware/receipt_builder.hpp"

#include <glib.h>

#include <initializer_list>

#include "hardware/escpos.hpp"
#include "util/fmt.hpp"
#include "util/time.hpp"

namespace halvo_pos::hardware::receipt_builder {
namespace {

constexpr std::uint8_t LF = 0x0A;

void put(Bytes& out, std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }
void put(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void line(Bytes& out, std::string_view text) {
  put(out, text);
  out.push_back(LF);
}
void separator(Bytes& out) {
  out.insert(out.end(), kLineWidth, '-');
  out.push_back(LF);
}

std::string money(double v) { return util::fmt::fixed(v, 2); }

// Full Unicode upper-casing (so "ß" becomes "SS"), byte-exact for ASCII.
std::string upper(std::string_view text) {
  gchar* up = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
  std::string out(up);
  g_free(up);
  return out;
}

void item_block(Bytes& out, const ReceiptItem& item) {
  put(out, {0x1B, 0x45, 0x01});
  append_row(out, util::fmt::fixed(item.quantity, 0) + "x " + item.name, money(item.total));
  put(out, {0x1B, 0x45, 0x00});
  out.push_back(LF);
  if (item.quantity > 1) line(out, "  @ " + money(item.unit_price) + " each");
  for (const auto& modifier : item.modifiers) line(out, "  + " + modifier);
  if (item.notes && !item.notes->empty()) line(out, "  * " + *item.notes);
}

}  // namespace

void append_row(Bytes& out, std::string_view left, std::string_view right, std::size_t width) {
  put(out, left);
  const std::size_t used = left.size() + right.size();
  if (used < width) out.insert(out.end(), width - used, ' ');
  put(out, right);
}

void write_row(Bytes& out, std::string_view label, std::string_view value, std::size_t width) {
  append_row(out, label, value, width);
  out.push_back(LF);
}

Bytes render_receipt(const ReceiptData& r, std::int64_t printed_at) {
  Bytes out;
  out.reserve(2048);

  put(out, {0x1B, 0x40});        // initialise
  put(out, {0x1B, 0x61, 0x01});  // centre
  put(out, {0x1B, 0x45, 0x01});  // bold
  put(out, {0x1B, 0x21, 0x30});  // double height and width
  line(out, r.business_name);
  put(out, {0x1B, 0x21, 0x00});
  put(out, {0x1B, 0x45, 0x00});
  if (r.business_address) line(out, *r.business_address);
  if (r.business_phone) line(out, *r.business_phone);
  out.push_back(LF);
  put(out, {0x1B, 0x61, 0x00});  // left

  const std::string order = "Order #" + r.order_number;
  if (r.order_type) {
    write_row(out, order, *r.order_type);
  } else {
    line(out, order);
  }
  if (r.table_number) line(out, "Table: " + *r.table_number);
  if (r.cashier_name) line(out, "Cashier: " + *r.cashier_name);
  line(out, util::time::format_timestamp(printed_at));
  separator(out);

  for (const auto& item : r.items) item_block(out, item);
  separator(out);

  write_row(out, "Subtotal", money(r.subtotal));
  if (r.discount_amount > 0) write_row(out, "Discount", "-" + money(r.discount_amount));
  if (r.tax_amount > 0) write_row(out, "Tax", money(r.tax_amount));
  if (r.tip_amount > 0) write_row(out, "Tip", money(r.tip_amount));
  put(out, {0x1B, 0x45, 0x01});
  write_row(out, "TOTAL", money(r.total));
  put(out, {0x1B, 0x45, 0x00});
  separator(out);

  write_row(out, upper(r.payment_method), money(r.amount_paid));
  if (r.change_due > 0) write_row(out, "Change", money(r.change_due));
  out.push_back(LF);

  put(out, {0x1B, 0x61, 0x01});
  put(out, r.footer_message ? std::string_view(*r.footer_message) : std::string_view("Thank you for your visit!"));
  put(out, {LF, LF});

  if (r.open_drawer) {
    const auto kick = escpos::drawer_kick(r.drawer_pin.value_or(2));
    out.insert(out.end(), kick.begin(), kick.end());
  }
  put(out, {0x1B, 0x64, 0x04});        // print and feed 4 lines
  put(out, {0x1D, 0x56, 0x41, 0x03});  // feed to cut position and cut
  return out;
}

}  // namespace halvo_pos::hardware::receipt_builder
