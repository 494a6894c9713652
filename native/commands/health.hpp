#pragma once
// The health check of a terminal's three devices: receipt printer, cash drawer
// and kitchen device. It only opens and asks; it never prints or kicks.
#include <chrono>
#include <cstdint>
#include <functional>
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

// One device's verdict: status "ok", "unreachable" or "not_configured".
struct DeviceStatus {
  std::string name;
  std::string status;
  std::string message;
  std::string device_type;

  bool operator==(const DeviceStatus&) const = default;
};

struct HardwareHealthReport {
  DeviceStatus printer;
  DeviceStatus drawer;
  DeviceStatus kds;
};

// How the check waits between two tries of a device.
using Pause = std::function<void(std::chrono::milliseconds)>;

void sleep(std::chrono::milliseconds duration);

// Opens the port (untrimmed name; baud 0 means 9600) and closes it again.
DeviceStatus probe_serial(const std::string& port_name, std::uint32_t baud_rate);

// Connects, and on the printer ports asks the protocol question that tells a
// confirmed device from an assumed one.
DeviceStatus probe_tcp(const std::string& host, std::uint16_t port);

// Runs the check, then again after a pause while it is not "ok", at most
// `budget` more times; the last result counts.
DeviceStatus with_retries(std::uint32_t budget, const std::function<DeviceStatus()>& check, const Pause& pause);

// Printer, drawer, kitchen device, one after the other.
HardwareHealthReport check_hardware(const HealthCheckConfig& config, const Pause& pause = sleep);

}  // namespace halvo_pos::commands::health
