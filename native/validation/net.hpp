#pragma once
// Device address checks, and the two rules the commands apply to ports and speeds.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace halvo_pos::validation::net {

inline constexpr std::size_t kMaxHostLength = 253;
inline constexpr std::size_t kMaxSerialPortNameLength = 256;
inline constexpr std::uint32_t kDefaultBaudRate = 9600;

// Gives the trimmed host: letters, digits, '-', '.', '_' only (so no port suffix).
Result<std::string> validate_host(std::string_view host);

// Gives the trimmed port name; its characters are not checked.
Result<std::string> validate_serial_port_name(std::string_view name);

// 0 means 9600; anything else must be on the allow-list.
Result<std::uint32_t> validate_baud_rate(std::uint32_t baud);

Status validate_port_nonzero(std::uint32_t port);

}  // namespace halvo_pos::validation::net
