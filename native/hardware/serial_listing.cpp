/*
 * Lists the machine's serial ports by scanning udev's "tty" subsystem, reading each device into a
 * TtyDevice and passing it through to_serial_port. read_device copies the syspath, sysname, device
 * node and UART type, plus the vendor and product IDs and names of the USB device the tty sits
 * under, if there is one. to_serial_port then drops virtual and empty UART lines and turns the USB
 * IDs into numbers and a thermal brand. udev handles are held in Owned, so every return path of
 * list_serial_ports unreferences what it made.
 */
#include "hardware/serial_listing.hpp"

#include <libudev.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

#include "hardware/brand.hpp"

namespace halvo_pos::hardware::serial_listing {
namespace {

// Only one to four hex digits, all consumed, give a value: "04b8" gives 0x04B8, while "", "12345",
// "04b8x" and "0x12" give nullopt. Both letter cases are accepted.
std::optional<std::uint16_t> parse_hex_id(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 4) return std::nullopt;
  std::uint16_t value = 0;
  const char* end = text->data() + text->size();
  const auto [ptr, ec] = std::from_chars(text->data(), end, value, 16);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// udev answers null for a missing attribute; that stays nullopt instead of becoming an empty
// string, so "absent" and "empty" remain distinct.
std::optional<std::string> text_of(const char* value) {
  if (!value) return std::nullopt;
  return std::string(value);
}

// One deleter with an overload per handle kind lets Owned<T> pick the matching unref for each of
// the three udev types.
struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using Owned = std::unique_ptr<T, UdevDeleter>;

// Copies what udev reports without judging it; every filtering rule lives in to_serial_port, which
// works on plain data.
TtyDevice read_device(udev_device* dev) {
  TtyDevice t;
  t.syspath = udev_device_get_syspath(dev);
  t.sysname = udev_device_get_sysname(dev);
  t.devnode = text_of(udev_device_get_devnode(dev));
  t.uart_type = text_of(udev_device_get_sysattr_value(dev, "type"));
  // Owned by the child device; not to be unreferenced.
  if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device")) {
    // Each USB field is optional on its own, since sysfs may lack any one of them.
    t.usb = TtyDevice::Usb{text_of(udev_device_get_sysattr_value(usb, "idVendor")),
                           text_of(udev_device_get_sysattr_value(usb, "idProduct")),
                           text_of(udev_device_get_sysattr_value(usb, "manufacturer")),
                           text_of(udev_device_get_sysattr_value(usb, "product"))};
  }
  return t;
}

}  // namespace

// Checks run in order: no node, then a virtual path, then UART type "0". For example,
// /sys/devices/virtual/tty/rfcomm0 passes as a Bluetooth link, but /sys/devices/virtual/tty/tty1
// is dropped.
std::optional<SerialPortInfo> to_serial_port(const TtyDevice& device) {
  if (!device.devnode || device.devnode->empty()) return std::nullopt;
  // Virtual ttys are consoles and multiplexers, except Bluetooth serial links.
  if (std::string_view(device.syspath).starts_with("/sys/devices/virtual/") && !device.sysname.starts_with("rfcomm")) {
    return std::nullopt;
  }
  // The 8250 driver registers more lines than there are UARTs; the empty ones have type 0.
  if (device.uart_type && *device.uart_type == "0") return std::nullopt;

  SerialPortInfo info;
  info.port_name = *device.devnode;
  // USB details are filled only when both IDs parse; a port whose product ID is unreadable keeps
  // the brand "unknown" and no vid, pid or names.
  info.thermal_brand = "unknown";
  if (device.usb) {
    const auto vid = parse_hex_id(device.usb->id_vendor);
    const auto pid = parse_hex_id(device.usb->id_product);
    if (vid && pid) {
      info.vid = vid;
      info.pid = pid;
      info.manufacturer = device.usb->manufacturer;
      info.product = device.usb->product;
      info.thermal_brand = std::string(brand::classify_thermal_brand(
          vid, info.manufacturer ? std::optional<std::string_view>(*info.manufacturer) : std::nullopt));
    }
  }
  return info;
}

Result<std::vector<SerialPortInfo>> list_serial_ports() {
  // Turns an errno value into the failure text through strerror.
  const auto failed = [](int err) { return fail(std::string("Failed to enumerate serial ports: ") + std::strerror(err)); };
  Owned<udev> u(udev_new());
  // These constructors report failure by null and may leave errno at 0, so the message falls back
  // to ENOMEM instead of the text for errno 0.
  if (!u) return failed(errno ? errno : ENOMEM);
  Owned<udev_enumerate> e(udev_enumerate_new(u.get()));
  if (!e) return failed(errno ? errno : ENOMEM);
  // These calls return a negative errno, so -r is the positive code that strerror expects.
  if (const int r = udev_enumerate_add_match_subsystem(e.get(), "tty"); r < 0) return failed(-r);
  if (const int r = udev_enumerate_scan_devices(e.get()); r < 0) return failed(-r);

  std::vector<SerialPortInfo> ports;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
    // A device that vanished since the scan is simply no longer there.
    Owned<udev_device> dev(udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)));
    if (!dev) continue;
    // Rejected devices are skipped, and the rest keep the scan's order.
    if (auto port = to_serial_port(read_device(dev.get()))) ports.push_back(std::move(*port));
  }
  return ports;
}

}  // namespace halvo_pos::hardware::serial_listing
