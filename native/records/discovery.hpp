#pragma once
#include <cstdint>
#include <string>

namespace halvo_pos::records {

// One open device port found by the network scan.
struct DiscoveredDevice {
  std::string host;
  std::uint16_t port = 0;
  std::string device_type;
  std::string label;

  bool operator==(const DiscoveredDevice&) const = default;
};

}  // namespace halvo_pos::records
