/*
 * Three yes-or-no probes, each judged by a device's first reply. The first sends an HTTP GET for
 * the ePOS service over a connection it opens itself; the ZPL ~HI and the ESC/POS DLE EOT status
 * request use the caller's connection. Each probe sets short time-outs before it talks, so a
 * silent device soon gives false.
 */
#include "hardware/probe.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string>

#include "transport/tcp.hpp"
#include "util/fmt.hpp"

namespace halvo_pos::hardware::probe {
namespace {
using namespace std::chrono_literals;
namespace tcp = transport::tcp;

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

bool probe_epos_http(std::string_view host, std::uint16_t port) {
  const auto address = tcp::parse(host, port);
  if (!address) return false;
  auto conn = tcp::connect_within(*address, 2s);
  if (!conn) return false;
  tcp::set_timeouts(conn->fd(), 500ms, 800ms);

  const std::string request = util::fmt::format(
      "GET /cgi-bin/epos/service.cgi HTTP/1.0\r\nHost: {}:{}\r\nConnection: close\r\n\r\n", host, port);
  if (!tcp::send_all(conn->fd(), as_bytes(request))) return false;

  // One read: a live service answers its status line at once.
  std::array<char, 128> reply{};
  const ssize_t got = ::recv(conn->fd(), reply.data(), reply.size(), 0);
  const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
  // At least "HTTP/1." must have arrived for the status line to be judged.
  if (n < 7) return false;
  const std::string_view text(reply.data(), n);
  if (!text.starts_with("HTTP/1")) return false;
  // Any '2' or '4' in the bytes read gives true, so a 200 answer and a 404 answer both count.
  return text.find('2') != std::string_view::npos || text.find('4') != std::string_view::npos;
}

bool probe_zpl_protocol(const transport::network::Connection& connection) {
  tcp::set_timeouts(connection.fd(), 200ms, 400ms);
  static constexpr std::uint8_t kHostIdentification[] = {0x7E, 0x48, 0x49, 0x0D, 0x0A};  // "~HI" CR LF
  if (!tcp::send_all(connection.fd(), kHostIdentification)) return false;
  std::array<std::uint8_t, 4> reply{};
  const ssize_t got = ::recv(connection.fd(), reply.data(), reply.size(), 0);
  if (got <= 0) return false;
  // Only the first reply byte is judged: STX or 'N' gives true.
  return reply[0] == 0x02 || reply[0] == 'N';
}

bool probe_escpos_protocol(const transport::network::Connection& connection) {
  tcp::set_timeouts(connection.fd(), 200ms, 300ms);
  static constexpr std::uint8_t kStatusRequest[] = {0x10, 0x04, 0x01};  // DLE EOT 1
  if (!tcp::send_all(connection.fd(), kStatusRequest)) return false;
  std::uint8_t status = 0;
  for (;;) {
    const ssize_t got = ::recv(connection.fd(), &status, 1, 0);
    // Any single byte counts as a status answer, whatever its value; a read interrupted by a
    // signal is retried.
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace halvo_pos::hardware::probe
