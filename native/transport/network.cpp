/*
 * Delivers bytes over TCP to a printer given as a numeric IPv4 address and port. Both entry points
 * pass the host through ipv4, which rejects names and IPv6. They then connect through
 * tcp::connect_within, with the time-out given in whole seconds. write_all sends every byte with
 * tcp::send_all on the connected socket.
 */
#include "transport/network.hpp"

#include <chrono>
#include <optional>

#include "util/fmt.hpp"

namespace halvo_pos::transport::network {
namespace {
using util::fmt::format;

// Numeric IPv4 only: a name would need a resolver, and printers are configured by address.
std::optional<tcp::Address> ipv4(std::string_view host, std::uint16_t port) {
  auto address = tcp::parse(host, port);
  // parse accepts "[::1]" as IPv6, so the is_v4 test still refuses it; a name such as
  // "printer.local" already fails parse.
  if (!address || !address->is_v4()) return std::nullopt;
  return address;
}

}  // namespace

Result<Connection> probe_connect(std::string_view host, std::uint16_t port, int timeout_s) {
  const auto address = ipv4(host, port);
  if (!address) return fail(format("Invalid address: {}:{}", host, port));
  // timeout_s is converted to the milliseconds connect_within takes, e.g. 3 becomes 3000 ms.
  auto conn = tcp::connect_within(*address, std::chrono::seconds(timeout_s));
  if (!conn) return fail(format("Cannot connect to {}:{}: {}", host, port, conn.error()));
  return std::move(*conn);
}

Status write_all(std::string_view host, std::uint16_t port, int timeout_s, std::span<const std::uint8_t> bytes) {
  const std::string address = format("{}:{}", host, port);
  const auto parsed = ipv4(host, port);
  if (!parsed) return fail("Invalid address: " + address);
  auto conn = tcp::connect_within(*parsed, std::chrono::seconds(timeout_s));
  if (!conn) return fail(format("Cannot connect to {}: {}", address, conn.error()));
  if (auto sent = tcp::send_all(conn->fd(), bytes); !sent) {
    return fail(format("Network write to {} failed: {}", address, sent.error()));
  }
  return {};
}

}  // namespace halvo_pos::transport::network
