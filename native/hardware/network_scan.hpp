#pragma once
// Finds point-of-sale devices on one IPv4 /24 by trying a TCP connection to
// every known device port of every host, all hosts at once. Nothing is sent.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace halvo_pos::hardware::network_scan {

struct DiscoveredDevice {
  std::string host;
  std::uint16_t port = 0;
  std::string device_type;
  std::string label;

  bool operator==(const DiscoveredDevice&) const = default;
};

// The connect time-out a scan really uses: 50 ms to 5 s.
std::chrono::milliseconds clamp_timeout(std::uint64_t timeout_ms);

// The known device ports of one host that accept a connection, in table
// order. A host that is not an address literal gives nothing.
std::vector<DiscoveredDevice> scan_host(const std::string& host, std::uint64_t timeout_ms);

// Hosts {prefix}.1 to {prefix}.254, one thread each; the hits sorted by
// address, then port. Fails only on a malformed prefix or an internal fault.
Result<std::vector<DiscoveredDevice>> discover(std::string_view subnet_prefix, std::uint64_t timeout_ms);

}  // namespace halvo_pos::hardware::network_scan
