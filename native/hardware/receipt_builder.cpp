/*
 * Builds an ESC/POS receipt as one byte vector. render_receipt writes printer commands straight
 * into the vector and sends all receipt text through a Stream, which encodes it first, so
 * append_row pads rows by printed columns. The order is: initialise, select the code page, centred
 * bold header, order details, items, totals, payment, footer, optional drawer kick, then feed and
 * cut.
 */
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
void put(Bytes& out, std::string_view bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

std::string money(double v) { return util::fmt::fixed(v, 2); }

// Full Unicode upper-casing (so "ß" becomes "SS"), byte-exact for ASCII.
std::string upper(std::string_view text) {
  gchar* up = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
  std::string out(up);
  g_free(up);
  return out;
}

// The receipt's text goes through the encoder on its way in, so rows are
// measured in what the printer prints.
class Stream {
 public:
  Stream(Bytes& out, const charset::Encoder& encoder) : out_(out), encoder_(encoder) {}

  // No line end is added, which the footer needs because it is followed by two feeds.
  void text(std::string_view utf8) { put(out_, encoder_.encode(utf8)); }
  void line(std::string_view utf8) {
    text(utf8);
    out_.push_back(LF);
  }
  void row(std::string_view left, std::string_view right) {
    append_row(out_, encoder_.encode(left), encoder_.encode(right));
  }
  void row_line(std::string_view left, std::string_view right) {
    row(left, right);
    out_.push_back(LF);
  }
  void separator() {
    // The dashes are ASCII, which every page keeps unchanged, so they bypass the encoder.
    out_.insert(out_.end(), kLineWidth, '-');
    out_.push_back(LF);
  }

 private:
  Bytes& out_;
  const charset::Encoder& encoder_;
};

void item_block(Bytes& out, Stream& s, const ReceiptItem& item) {
  // Bold covers only the item row; it is turned off before the LF.
  put(out, {0x1B, 0x45, 0x01});
  s.row(util::fmt::fixed(item.quantity, 0) + "x " + item.name, money(item.total));
  put(out, {0x1B, 0x45, 0x00});
  out.push_back(LF);
  // The unit price line appears only when quantity is above 1; quantity is printed with no
  // decimals, so 2.0 gives "2x".
  if (item.quantity > 1) s.line("  @ " + money(item.unit_price) + " each");
  for (const auto& modifier : item.modifiers) s.line("  + " + modifier);
  if (item.notes && !item.notes->empty()) s.line("  * " + *item.notes);
}

}  // namespace

// The gap is width minus both lengths, e.g. width 32 with "Subtotal" (8) and "12.50" (5) gives 19
// spaces. When both together reach the width, no space is put between them.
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

Bytes render_receipt(const ReceiptData& r, std::int64_t printed_at, const charset::Encoder& encoder) {
  Bytes out;
  out.reserve(2048);
  Stream s(out, encoder);

  put(out, {0x1B, 0x40});  // initialise
  // Comes after ESC @, which resets the printer's modes, so the selected table stays in force for
  // the rest of the receipt.
  if (const auto* page = encoder.page()) {
    const auto select = escpos::select_code_table(page->escpos_table);
    out.insert(out.end(), select.begin(), select.end());
  }
  put(out, {0x1B, 0x61, 0x01});  // centre
  put(out, {0x1B, 0x45, 0x01});  // bold
  // ESC ! 0x30 enlarges only the business name; ESC ! 0 right after it restores normal size.
  put(out, {0x1B, 0x21, 0x30});  // double height and width
  s.line(r.business_name);
  put(out, {0x1B, 0x21, 0x00});
  put(out, {0x1B, 0x45, 0x00});
  if (r.business_address) s.line(*r.business_address);
  if (r.business_phone) s.line(*r.business_phone);
  if (r.copy.value_or(false)) s.line(kCopyMark);
  out.push_back(LF);
  put(out, {0x1B, 0x61, 0x00});  // left

  const std::string order = "Order #" + r.order_number;
  if (r.order_type) {
    // With an order type, the type is right-aligned on the order number's row.
    s.row_line(order, *r.order_type);
  } else {
    s.line(order);
  }
  if (r.table_number) s.line("Table: " + *r.table_number);
  if (r.cashier_name) s.line("Cashier: " + *r.cashier_name);
  s.line(util::time::format_local_timestamp(printed_at));
  s.separator();

  for (const auto& item : r.items) item_block(out, s, item);
  s.separator();

  s.row_line("Subtotal", money(r.subtotal));
  if (r.discount_amount > 0) s.row_line("Discount", "-" + money(r.discount_amount));
  if (r.tax_amount > 0) s.row_line("Tax", money(r.tax_amount));
  if (r.tip_amount > 0) s.row_line("Tip", money(r.tip_amount));
  put(out, {0x1B, 0x45, 0x01});
  s.row_line("TOTAL", money(r.total));
  put(out, {0x1B, 0x45, 0x00});
  s.separator();

  // The payment method is upper-cased before encoding, so "card" prints as "CARD".
  s.row_line(upper(r.payment_method), money(r.amount_paid));
  if (r.change_due > 0) s.row_line("Change", money(r.change_due));
  out.push_back(LF);

  put(out, {0x1B, 0x61, 0x01});
  s.text(r.footer_message ? std::string_view(*r.footer_message) : std::string_view("Thank you for your visit!"));
  put(out, {LF, LF});

  if (r.open_drawer) {
    // Without a pin the drawer gets pin 2; drawer_kick selects pin 5 only for the value 5.
    const auto kick = escpos::drawer_kick(r.drawer_pin.value_or(2));
    out.insert(out.end(), kick.begin(), kick.end());
  }
  // ESC d 4 feeds the last lines past the cutter before GS V cuts.
  put(out, {0x1B, 0x64, 0x04});        // print and feed 4 lines
  put(out, {0x1D, 0x56, 0x41, 0x03});  // feed to cut position and cut
  return out;
}

}  // namespace halvo_pos::hardware::receipt_builder
