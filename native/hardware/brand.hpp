#pragma once
// What the terminal knows about point-of-sale devices without asking them:
// thermal printer makers by USB identity, and the TCP ports devices listen on.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace halvo_pos::hardware::brand {

// A brand word ("epson", "star", ... or "unknown"). The vendor id decides when
// it is a known one; otherwise the name is searched for a maker's name.
std::string_view classify_thermal_brand(std::optional<std::uint16_t> vendor_id, std::optional<std::string_view> name);

struct KnownPort {
  std::uint16_t port;
  std::string_view device_type;
  std::string_view description;
};

// Discovery probes a host's ports in this order.
std::span<const KnownPort> known_ports();

// The device type of a port's row, or "unknown".
std::string_view device_type_of_port(std::uint16_t port);

}  // namespace halvo_pos::hardware::brand
