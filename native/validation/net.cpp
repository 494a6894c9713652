/*
 * Validates device connection settings. Host names and serial port names are trimmed of Unicode
 * white space and returned as owned strings, baud rates are checked against a fixed table, and
 * ports must be non-zero.
 */
#include "validation/net.hpp"

#include <algorithm>
#include <array>

#include "util/fmt.hpp"
#include "validation/text.hpp"

namespace halvo_pos::validation::net {
using util::fmt::format;

namespace {
// Kept in ascending order; the same table also supplies the text of the rejection message through
// baud_list.
constexpr std::array<std::uint32_t, 9> kBaudRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

// Renders the table as "[1200, 2400, ..., 230400]" for the error message.
std::string baud_list() {
  std::string out = "[";
  for (std::size_t i = 0; i < kBaudRates.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(kBaudRates[i]);
  }
  return out + "]";
}

bool host_char(char c) {
  // ASCII only: spaces inside the name, slashes and non-ASCII letters are all rejected.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}
}  // namespace

Result<std::string> validate_host(std::string_view host) {
  const std::string_view trimmed = text::trim(host);
  if (trimmed.empty()) return fail("Host is required");
  // The limit applies to the trimmed text, so surrounding white space never makes a host too long.
  if (trimmed.size() > kMaxHostLength) {
    return fail(format("Host is too long ({} > {} chars)", trimmed.size(), kMaxHostLength));
  }
  if (!std::all_of(trimmed.begin(), trimmed.end(), host_char)) {
    return fail(format("Host '{}' contains invalid characters", trimmed));
  }
  return std::string(trimmed);
}

Result<std::string> validate_serial_port_name(std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return fail("Serial port name is required");
  if (trimmed.size() > kMaxSerialPortNameLength) return fail("Serial port name is unreasonably long");
  return std::string(trimmed);
}

Result<std::uint32_t> validate_baud_rate(std::uint32_t baud) {
  if (baud == 0) return kDefaultBaudRate;
  if (std::find(kBaudRates.begin(), kBaudRates.end(), baud) == kBaudRates.end()) {
    return fail(format("Unsupported baud rate {} (allowed: {})", baud, baud_list()));
  }
  return baud;
}

Status validate_port_nonzero(std::uint32_t port) {
  if (port == 0) return fail("Port must be non-zero");
  return {};
}

}  // namespace halvo_pos::validation::net
