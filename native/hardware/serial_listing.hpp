#pragma once
// The serial ports of this machine as a user would name them, with the USB
// identity of adapters and the printer brand it suggests.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace halvo_pos::hardware::serial_listing {

struct SerialPortInfo {
  std::string port_name;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<std::uint16_t> vid;
  std::optional<std::uint16_t> pid;
  std::string thermal_brand;

  bool operator==(const SerialPortInfo&) const = default;
};

// What udev tells about one device of the "tty" subsystem.
struct TtyDevice {
  std::string syspath;
  std::string sysname;
  std::optional<std::string> devnode;
  std::optional<std::string> uart_type;  // serial core's "type" attribute, for UART lines
  struct Usb {
    std::optional<std::string> id_vendor;   // sysfs text, 4 hexadecimal digits
    std::optional<std::string> id_product;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
  };
  std::optional<Usb> usb;  // the USB device the tty hangs on, if any
};

// nullopt for what is not a serial port to a user: virtual consoles, the
// console and pty multiplexers, UART lines with no UART behind them.
std::optional<SerialPortInfo> to_serial_port(const TtyDevice& device);

// Every serial port, in udev's order.
Result<std::vector<SerialPortInfo>> list_serial_ports();

}  // namespace halvo_pos::hardware::serial_listing
