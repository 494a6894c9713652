#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "commands/delivery.hpp"
#include "records/kds.hpp"
#include "util/result.hpp"

namespace halvo_pos::commands::kds {

inline constexpr int kSerialWriteTimeoutMs = 3000;
inline constexpr int kConnectTimeoutS = 5;

// `charset` is the device's printer character set; absent means "utf8".
Result<std::string> send_kds_ticket_serial(const std::string& port_name, std::uint32_t baud_rate,
                                           const records::KdsTicket& ticket,
                                           const std::optional<std::string>& charset = std::nullopt,
                                           const Delivery& delivery = Delivery::devices());

// Same text as the serial form plus a closing form feed, which network kitchen
// printers take as end of job.
Result<std::string> send_kds_ticket_network(const std::string& host, std::uint16_t port,
                                            const records::KdsTicket& ticket,
                                            const std::optional<std::string>& charset = std::nullopt,
                                            const Delivery& delivery = Delivery::devices());

}  // namespace halvo_pos::commands::kds
