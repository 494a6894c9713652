/*
 * Forwards the discovery command to the network scan, passing the prefix and time-out through
 * unchanged and returning its device list or error.
 */
#include "commands/discovery.hpp"

namespace halvo_pos::commands::discovery {

Result<std::vector<hardware::network_scan::DiscoveredDevice>> discover_network_hardware(std::string_view subnet_prefix,
                                                                                      std::uint64_t timeout_ms) {
  return hardware::network_scan::discover(subnet_prefix, timeout_ms);
}

}  // namespace halvo_pos::commands::discovery
