#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "commands/delivery.hpp"
#include "hardware/receipt_builder.hpp"
#include "util/result.hpp"

namespace halvo_pos::commands::receipt {

struct PrinterConfig {
  std::string transport;  // "serial", "network" or "windows", case-sensitive
  std::string target;     // port name, host, or spooler printer name
  std::optional<std::uint32_t> port;  // serial: baud rate (9600); network: TCP port (9100)
};

inline constexpr int kSerialWriteTimeoutMs = 5000;
inline constexpr int kConnectTimeoutS = 8;
inline constexpr std::uint32_t kDefaultNetworkPort = 9100;

// Validates, renders and delivers one receipt; gives the success text.
Result<std::string> print_receipt(const PrinterConfig& config, const hardware::receipt_builder::ReceiptData& receipt,
                                  const Delivery& delivery = Delivery::devices());

}  // namespace halvo_pos::commands::receipt
