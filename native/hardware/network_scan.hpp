#pragma once
// Finds point-of-sale devices on one IPv4 /24 by trying a TCP connection to
// every known device port of every host, all hosts at once from the calling
// thread. Nothing is sent.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/discovery.hpp"
#include "util/result.hpp"

namespace halvo_pos::hardware::network_scan {

using records::DiscoveredDevice;

// The connect time-out a scan really uses: 50 ms to 5 s.
std::chrono::milliseconds clamp_timeout(std::uint64_t timeout_ms);

// The known device ports of one host that accept a connection, in table
// order. A host that is not an address literal gives nothing.
std::vector<DiscoveredDevice> scan_host(const std::string& host, std::uint64_t timeout_ms);

// Hosts {prefix}.1 to {prefix}.254, each trying its ports one after the other
// while all hosts proceed together; the hits sorted by address, then port.
// Fails only on a malformed prefix.
Result<std::vector<DiscoveredDevice>> discover(std::string_view subnet_prefix, std::uint64_t timeout_ms);

}  // namespace halvo_pos::hardware::network_scan
