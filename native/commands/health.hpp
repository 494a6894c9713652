#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace halvo_pos::commands::health {

// What the device settings screen asks the health check to look at.
struct HealthCheckConfig {
  std::string printer_transport;
  std::optional<std::string> printer_serial_port;
  std::optional<std::uint32_t> printer_baud_rate;
  std::optional<std::string> printer_host;
  std::optional<std::uint16_t> printer_port;
  std::optional<std::string> printer_name;
  std::optional<std::string> drawer_transport;
  std::optional<std::string> drawer_serial_port;
  std::optional<std::uint32_t> drawer_baud_rate;
  std::optional<std::string> drawer_host;
  std::optional<std::uint16_t> drawer_port;
  std::string kds_transport;
  std::optional<std::string> kds_serial_port;
  std::optional<std::uint32_t> kds_baud_rate;
  std::optional<std::string> kds_host;
  std::optional<std::uint16_t> kds_port;
  std::optional<std::uint32_t> retry_count;
};

}  // namespace halvo_pos::commands::health
