/*
 * Declares the serial and network drawer commands and the time-outs they pass to Delivery; the
 * default Delivery argument lets callers leave it out.
 */
#pragma once
#include <cstdint>
#include <string>

#include "commands/delivery.hpp"
#include "util/result.hpp"

namespace halvo_pos::commands::drawer {

// Milliseconds given to the serial write.
inline constexpr int kSerialWriteTimeoutMs = 2000;
// Seconds, not milliseconds, given to the network connect.
inline constexpr int kConnectTimeoutS = 5;

Result<std::string> open_cash_drawer_serial(const std::string& port_name, std::uint32_t baud_rate, std::uint8_t pin,
                                            const Delivery& delivery = Delivery::devices());

Result<std::string> open_cash_drawer_network(const std::string& host, std::uint16_t port, std::uint8_t pin,
                                             const Delivery& delivery = Delivery::devices());

}  // namespace halvo_pos::commands::drawer
