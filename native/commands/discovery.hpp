#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "hardware/network_scan.hpp"
#include "util/result.hpp"

namespace halvo_pos::commands::discovery {

// The devices answering on the known device ports of one /24.
Result<std::vector<hardware::network_scan::DiscoveredDevice>> discover_network_hardware(std::string_view subnet_prefix,
                                                                                      std::uint64_t timeout_ms);

}  // namespace halvo_pos::commands::discovery
