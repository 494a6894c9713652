/*
 * Plain data with no behavior. Each device is described by a transport string plus optional serial
 * fields (port, baud) and network fields (host, port). The report carries one DeviceStatus per
 * device.
 */
#pragma once
// The health check's question (which devices, over what) and its answer.
#include <cstdint>
#include <optional>
#include <string>

namespace halvo_pos::records {

struct HealthCheckConfig {
  std::string printer_transport;
  std::optional<std::string> printer_serial_port;
  std::optional<std::uint32_t> printer_baud_rate;
  std::optional<std::string> printer_host;
  std::optional<std::uint16_t> printer_port;
  // Only the printer carries a name.
  std::optional<std::string> printer_name;
  // Unlike the printer and KDS transports, the drawer's transport may be absent.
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
  // Sits beside the device fields, outside any one device.
  std::optional<std::uint32_t> retry_count;
};

// One device's verdict: status "ok", "unreachable" or "not_configured".
struct DeviceStatus {
  std::string name;
  std::string status;
  std::string message;
  std::string device_type;

  // The defaulted equality compares all four strings member by member.
  bool operator==(const DeviceStatus&) const = default;
};

struct HardwareHealthReport {
  DeviceStatus printer;
  DeviceStatus drawer;
  DeviceStatus kds;
};

}  // namespace halvo_pos::records
