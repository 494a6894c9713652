/*
 * Builds the installer's test receipt and the JSON that print_receipt receives for it. describe
 * turns the printer config into one line of text. receipt puts that line and the drawer setting
 * into header fields of a ReceiptData, adds one zero-priced item and ends with a ruler footer.
 * print_receipt_args serialises the config and the receipt field by field, with unset optionals as
 * JSON null.
 */
#include "hardware/test_page.hpp"

#include "util/fmt.hpp"

namespace halvo_pos::hardware::test_page {
using util::fmt::format;

std::string describe(const records::PrinterConfig& c) {
  if (c.transport == "network") return format("network {}:{}", c.target, c.port.value_or(9100));
  if (c.transport == "serial") return format("serial {} at {} baud", c.target, c.port.value_or(9600));
  if (c.transport == "windows") return format("print queue {}", c.target);
  return format("{} {}", c.transport, c.target);
}

records::ReceiptData receipt(const records::PrinterConfig& config, std::optional<std::uint8_t> kick_pin) {
  records::ReceiptData r;
  r.business_name = kTitle;
  // The address and phone header fields are reused to carry the printer line and the drawer line.
  r.business_address = "Printer: " + describe(config);
  r.business_phone = kick_pin ? format("Drawer kick: pin {}", *kick_pin) : std::string("Drawer kick: off");
  r.order_number = "TEST";
  r.order_type = "Test print";
  // One item: quantity 1, unit price and total 0, no modifiers, no notes. Every money field of the
  // receipt is left at ReceiptData's defaults.
  r.items.push_back({"Test line", 1, 0, 0, {}, std::nullopt});
  r.payment_method = "test";
  // Tens over units: the last digit must sit in the printer's last column.
  std::string tens, units;
  // Column 10 puts '1' over '0', column 20 puts '2' over '0', and columns between get '.' over
  // their last digit. Column 42 gives '.' over '2', so each row has exactly kLineWidth characters.
  for (int col = 1; col <= 42; ++col) {
    tens += col % 10 == 0 ? static_cast<char>('0' + col / 10) : '.';
    units += static_cast<char>('0' + col % 10);
  }
  r.footer_message = "42-column ruler:\n" + tens + "\n" + units;
  // Both drawer fields follow kick_pin, so no pin means no kick.
  r.open_drawer = kick_pin.has_value();
  r.drawer_pin = kick_pin;
  return r;
}

nlohmann::json print_receipt_args(const records::PrinterConfig& c, const records::ReceiptData& r) {
  using Json = nlohmann::json;
  // Gives the value when present and null otherwise, so every optional key is always written.
  const auto optional = [](const auto& v) { return v ? Json(*v) : Json(nullptr); };
  Json items = Json::array();
  for (const auto& item : r.items) {
    items.push_back({{"name", item.name},
                     {"quantity", item.quantity},
                     {"unit_price", item.unit_price},
                     {"total", item.total},
                     {"modifiers", item.modifiers},
                     {"notes", optional(item.notes)}});
  }
  // The config's port goes out as null when unset, not as describe's default.
  return {{"config", {{"transport", c.transport}, {"target", c.target}, {"port", optional(c.port)}}},
          {"receipt",
           {{"business_name", r.business_name},
            {"business_address", optional(r.business_address)},
            {"business_phone", optional(r.business_phone)},
            {"order_number", r.order_number},
            {"order_type", optional(r.order_type)},
            {"cashier_name", optional(r.cashier_name)},
            {"table_number", optional(r.table_number)},
            {"items", items},
            {"subtotal", r.subtotal},
            {"tax_amount", r.tax_amount},
            {"discount_amount", r.discount_amount},
            {"tip_amount", r.tip_amount},
            {"total", r.total},
            {"payment_method", r.payment_method},
            {"amount_paid", r.amount_paid},
            {"change_due", r.change_due},
            {"footer_message", optional(r.footer_message)},
            {"open_drawer", r.open_drawer},
            {"drawer_pin", optional(r.drawer_pin)}}}};
}

}  // namespace halvo_pos::hardware::test_page
