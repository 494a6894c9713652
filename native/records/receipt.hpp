#pragma once
// What the client sends to print a receipt. Decoding, validation and rendering
// all read these; none of them owns them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvo_pos::records {

struct PrinterConfig {
  std::string transport;  // "serial", "network" or "windows", case-sensitive
  std::string target;     // port name, host, or spooler printer name
  std::optional<std::uint32_t> port;  // serial: baud rate (9600); network: TCP port (9100)
  // "utf8" when absent: the text as sent, no code page selected. Defaulted so
  // that configs written as {transport, target, port} stay complete.
  std::optional<std::string> charset = std::nullopt;
};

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
  // A reprint: the same receipt, marked as a copy under the header.
  std::optional<bool> copy;
};

}  // namespace halvo_pos::records
