/*
 * Checks the printer, cash drawer and kitchen device described by a health config and returns one
 * status per device. check_hardware picks a probe for each device from its transport word, wraps
 * serial and network probes in with_retries, and runs the three in order. The drawer falls back to
 * mirroring the printer's result. Probes answer "not_configured", "unreachable" or "ok", and the
 * Pause argument does all waiting between tries.
 */
#include "commands/health.hpp"

#include <thread>

#include "hardware/brand.hpp"
#include "hardware/probe.hpp"
#include "transport/cups.hpp"
#include "transport/network.hpp"
#include "transport/serial.hpp"
#include "util/fmt.hpp"
#include "validation/text.hpp"

namespace halvo_pos::commands::health {
namespace {
using util::fmt::format;
using namespace std::chrono_literals;

// Fixed wait before each retry of one device.
constexpr auto kRetryPause = 250ms;
constexpr int kSerialOpenTimeoutMs = 2000;
constexpr int kConnectTimeoutS = 3;

std::string or_empty(const std::optional<std::string>& s) { return s.value_or(std::string()); }

// The check of one device behind a serial or network transport word, or
// nullopt for any other word.
std::optional<std::function<DeviceStatus()>> device_check(const std::string& transport,
                                                         const std::optional<std::string>& serial_port,
                                                         std::optional<std::uint32_t> baud_rate,
                                                         const std::optional<std::string>& host,
                                                         std::optional<std::uint16_t> port) {
  if (transport == "serial") {
    // A missing serial port becomes an empty name, which probe_serial reports as not_configured; a
    // missing baud rate becomes 9600.
    return [port_name = or_empty(serial_port), baud = baud_rate.value_or(9600)] { return probe_serial(port_name, baud); };
  }
  if (transport == "network") {
    // A missing host becomes empty, which probe_tcp reports as not_configured, and a missing port
    // becomes 9100, the thermal_escpos port.
    return [h = or_empty(host), p = port.value_or(9100)] { return probe_tcp(h, p); };
  }
  return std::nullopt;
}

}  // namespace

void sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

DeviceStatus probe_serial(const std::string& port_name, std::uint32_t baud_rate) {
  if (validation::text::is_blank(port_name)) return {port_name, "not_configured", "No serial port configured", "none"};
  const std::uint32_t baud = baud_rate == 0 ? 9600 : baud_rate;
  if (auto opened = transport::serial::probe_open(port_name, baud, kSerialOpenTimeoutMs); !opened) {
    return {port_name, "unreachable", opened.error(), "serial_escpos"};
  }
  return {port_name, "ok", format("Serial port {} reachable at {} baud", port_name, baud), "serial_escpos"};
}

DeviceStatus probe_tcp(const std::string& host, std::uint16_t port) {
  const std::string name = format("{}:{}", host, port);
  // The type comes from the known-port table before any check, so even a not_configured or
  // unreachable answer carries it. For example, port 6101 gives zpl_label and an unlisted port
  // gives unknown.
  std::string device_type(hardware::brand::device_type_of_port(port));
  if (validation::text::is_blank(host)) return {name, "not_configured", "No host configured", device_type};
  auto conn = transport::network::probe_connect(host, port, kConnectTimeoutS);
  if (!conn) return {name, "unreachable", conn.error(), device_type};

  std::string detail;
  // Only 9100, 6101, 8008 and 8043 get a protocol question. A reply upgrades the type to its
  // _confirmed form, and silence keeps the table's type marked as assumed. Other ports, such as
  // 4999, keep the table type with a plain connection message.
  switch (port) {
    case 9100:
      if (hardware::probe::probe_escpos_protocol(*conn)) {
        device_type = "thermal_escpos_confirmed";
        detail = "ESC/POS status byte received - thermal printer confirmed";
      } else {
        device_type = "thermal_escpos";
        detail = "Connected on port 9100 - ESC/POS assumed (no status response)";
      }
      break;
    case 6101:
      if (hardware::probe::probe_zpl_protocol(*conn)) {
        device_type = "zpl_label_confirmed";
        detail = "Zebra ZPL response received - label printer confirmed";
      } else {
        device_type = "zpl_label";
        detail = "Connected on port 6101 - ZPL assumed (no identification response)";
      }
      break;
    case 8008:
    case 8043:
      // The ePOS service gets a fresh connection of its own; this one would only hold it busy.
      conn->close();
      if (hardware::probe::probe_epos_http(host, port)) {
        device_type = "epson_epos_confirmed";
        detail = "Epson ePOS-Print HTTP response confirmed";
      } else {
        device_type = "epson_epos";
        detail = "Connected on ePOS port - Epson ePOS assumed (no HTTP response)";
      }
      break;
    default:
      detail = "TCP connection established";
  }
  return {name, "ok", format("{} reachable - {}", name, detail), device_type};
}

DeviceStatus probe_queue(const std::string& name) {
  if (validation::text::is_blank(name)) return {name, "not_configured", "No printer name configured", "windows_spooler"};
  // The queue is asked for by its trimmed name, while every answer's name field keeps the caller's
  // text.
  const std::string queue(validation::text::trim(name));
  const auto status = transport::cups::queue_status(queue);
  if (status.state == transport::cups::QueueState::missing) {
    return {name, "unreachable", "Windows spooler not available on this platform", "windows_spooler"};
  }
  if (auto why = transport::cups::refusal(queue, status)) return {name, "unreachable", *why, "windows_spooler"};
  const char* state = status.state == transport::cups::QueueState::processing ? "printing" : "idle";
  return {name, "ok", format("Print queue {} is {} and accepting jobs", queue, state), "windows_spooler"};
}

DeviceStatus with_retries(std::uint32_t budget, const std::function<DeviceStatus()>& check, const Pause& pause) {
  // The first try always runs. A budget of 0 means one check and no pause. A budget of 2 on a
  // device that stays unreachable means three checks and two pauses, and the third result is
  // returned.
  DeviceStatus result = check();
  for (std::uint32_t repeats = 0; result.status != "ok" && repeats < budget; ++repeats) {
    pause(kRetryPause);
    result = check();
  }
  return result;
}

HardwareHealthReport check_hardware(const HealthCheckConfig& c, const Pause& pause) {
  // An absent retry_count means one retry, so a failing device is tried twice; a single try needs
  // an explicit 0.
  const std::uint32_t budget = c.retry_count.value_or(1);
  HardwareHealthReport report;

  if (auto check = device_check(c.printer_transport, c.printer_serial_port, c.printer_baud_rate, c.printer_host,
                                c.printer_port)) {
    report.printer = with_retries(budget, *check, pause);
  } else if (c.printer_transport == "windows") {
    const std::string name = or_empty(c.printer_name);
    report.printer = probe_queue(name);
  } else {
    report.printer = {"printer", "not_configured", "No printer transport configured", "none"};
  }

  // The drawer transport defaults to "printer", which has no device check. That word, and any
  // other except serial or network, lands in the mirror branch.
  if (auto check = device_check(c.drawer_transport.value_or("printer"), c.drawer_serial_port, c.drawer_baud_rate,
                                c.drawer_host, c.drawer_port)) {
    report.drawer = with_retries(budget, *check, pause);
  } else {
    // The drawer copies the printer's status and device type but gets its own name and message, so
    // a not_configured printer yields a not_configured drawer.
    report.drawer = {"drawer", report.printer.status, "Drawer shares printer connection", report.printer.device_type};
  }

  if (auto check = device_check(c.kds_transport, c.kds_serial_port, c.kds_baud_rate, c.kds_host, c.kds_port)) {
    report.kds = with_retries(budget, *check, pause);
  } else {
    report.kds = {"kds", "not_configured", "No KDS hardware configured", "none"};
  }
  return report;
}

}  // namespace halvo_pos::commands::health
