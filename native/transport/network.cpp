#include "transport/network.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "util/fmt.hpp"

namespace halvo_pos::transport::network {
namespace {
using util::fmt::format;

std::string sys_error(int err) { return std::strerror(err); }

// Numeric IPv4 only: a name would need a resolver, and printers are configured by address.
bool parse_address(std::string_view host, std::uint16_t port, sockaddr_in& addr) {
  addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  const std::string h(host);
  return h.find('\0') == std::string::npos && inet_pton(AF_INET, h.c_str(), &addr.sin_addr) == 1;
}

// Connects within the time-out; gives the connected blocking socket or the system's description.
std::expected<Connection, std::string> connect_to(const sockaddr_in& addr, int timeout_s) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(sys_error(errno));
  Connection conn(fd);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(sys_error(errno));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(sys_error(ETIMEDOUT));
      pollfd p{fd, POLLOUT, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r > 0) break;
      if (r == 0) return std::unexpected(sys_error(ETIMEDOUT));
      if (errno != EINTR) return std::unexpected(sys_error(errno));
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return std::unexpected(sys_error(errno));
    if (err != 0) return std::unexpected(sys_error(err));
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(sys_error(errno));
  return conn;
}

}  // namespace

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Connection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<Connection> probe_connect(std::string_view host, std::uint16_t port, int timeout_s) {
  sockaddr_in addr{};
  if (!parse_address(host, port, addr)) return fail(format("Invalid address: {}:{}", host, port));
  auto conn = connect_to(addr, timeout_s);
  if (!conn) return fail(format("Cannot connect to {}:{}: {}", host, port, conn.error()));
  return std::move(*conn);
}

Status write_all(std::string_view host, std::uint16_t port, int timeout_s, std::span<const std::uint8_t> bytes) {
  const std::string address = format("{}:{}", host, port);
  sockaddr_in addr{};
  if (!parse_address(host, port, addr)) return fail("Invalid address: " + address);
  auto conn = connect_to(addr, timeout_s);
  if (!conn) return fail(format("Cannot connect to {}: {}", address, conn.error()));

  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL: a printer that hangs up must not kill the terminal with SIGPIPE.
    const ssize_t n = ::send(conn->fd(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return fail(format("Network write to {} failed: {}", address, "failed to write whole buffer"));
    } else if (errno != EINTR) {
      return fail(format("Network write to {} failed: {}", address, sys_error(errno)));
    }
  }
  return {};
}

}  // namespace halvo_pos::transport::network
