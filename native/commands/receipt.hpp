#pragma once
#include <cstdint>
#include <string>

#include "commands/delivery.hpp"
#include "records/receipt.hpp"
#include "util/result.hpp"

namespace halvo_pos::commands::receipt {

using records::PrinterConfig;

inline constexpr int kSerialWriteTimeoutMs = 5000;
inline constexpr int kConnectTimeoutS = 8;
inline constexpr std::uint32_t kDefaultNetworkPort = 9100;

// Validates, renders and delivers one receipt; gives the success text.
Result<std::string> print_receipt(const PrinterConfig& config, const records::ReceiptData& receipt,
                                  const Delivery& delivery = Delivery::devices());

}  // namespace halvo_pos::commands::receipt
