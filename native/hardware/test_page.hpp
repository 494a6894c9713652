#pragma once
// The installer's test page: a short sample receipt that names the printer
// settings it went out with and carries a 42-column ruler, printed through
// print_receipt like any sale.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "records/receipt.hpp"

namespace halvo_pos::hardware::test_page {

inline constexpr const char* kTitle = "Halvo POS test page";

// "network 192.168.1.50:9100", "serial /dev/ttyUSB0 at 9600 baud", "print queue Receipt".
std::string describe(const records::PrinterConfig& config);

// The sample receipt; the drawer is kicked on `kick_pin` only when one is given.
records::ReceiptData receipt(const records::PrinterConfig& config, std::optional<std::uint8_t> kick_pin);

// The print_receipt arguments for that receipt, as the page would send them.
nlohmann::json print_receipt_args(const records::PrinterConfig& config, const records::ReceiptData& receipt);

}  // namespace halvo_pos::hardware::test_page
