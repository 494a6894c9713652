#pragma once
// The health check of a terminal's three devices: receipt printer, cash drawer
// and kitchen device. It only opens and asks; it never prints or kicks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "records/health.hpp"

namespace halvo_pos::commands::health {

using records::DeviceStatus;
using records::HardwareHealthReport;
using records::HealthCheckConfig;

// How the check waits between two tries of a device.
using Pause = std::function<void(std::chrono::milliseconds)>;

void sleep(std::chrono::milliseconds duration);

// Opens the port (untrimmed name; baud 0 means 9600) and closes it again.
DeviceStatus probe_serial(const std::string& port_name, std::uint32_t baud_rate);

// Connects, and on the printer ports asks the protocol question that tells a
// confirmed device from an assumed one.
DeviceStatus probe_tcp(const std::string& host, std::uint16_t port);

// Asks the print system about a queue (trimmed name): ready, stopped, not
// accepting jobs, or missing (the name is kept untrimmed in the answer).
DeviceStatus probe_queue(const std::string& name);

// Runs the check, then again after a pause while it is not "ok", at most
// `budget` more times; the last result counts.
DeviceStatus with_retries(std::uint32_t budget, const std::function<DeviceStatus()>& check, const Pause& pause);

// Printer, drawer, kitchen device, one after the other.
HardwareHealthReport check_hardware(const HealthCheckConfig& config, const Pause& pause = sleep);

}  // namespace halvo_pos::commands::health
