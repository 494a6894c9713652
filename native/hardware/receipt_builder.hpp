#pragma once
// The 42-column ESC/POS receipt stream.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo_pos::hardware::receipt_builder {

inline constexpr std::size_t kLineWidth = 42;

struct ReceiptItem {
  std::string name;
  double quantity = 0;
  double unit_price = 0;
  double total = 0;
  std::vector<std::string> modifiers;
  std::optional<std::string> notes;
};

struct ReceiptData {
  std::string business_name;
  std::optional<std::string> business_address;
  std::optional<std::string> business_phone;
  std::string order_number;
  std::optional<std::string> order_type;
  std::optional<std::string> cashier_name;
  std::optional<std::string> table_number;
  std::vector<ReceiptItem> items;
  double subtotal = 0;
  double tax_amount = 0;
  double discount_amount = 0;
  double tip_amount = 0;
  double total = 0;
  std::string payment_method;
  double amount_paid = 0;
  double change_due = 0;
  std::optional<std::string> footer_message;
  bool open_drawer = false;
  std::optional<std::uint8_t> drawer_pin;
};

using Bytes = std::vector<std::uint8_t>;

// Left text, spaces up to the width (none when the texts are already wider), right text.
void append_row(Bytes& out, std::string_view left, std::string_view right, std::size_t width = kLineWidth);

// append_row followed by LF.
void write_row(Bytes& out, std::string_view label, std::string_view value, std::size_t width = kLineWidth);

// Renders a validated receipt; `printed_at` is the Unix time shown on it.
Bytes render_receipt(const ReceiptData& receipt, std::int64_t printed_at);

}  // namespace halvo_pos::hardware::receipt_builder
