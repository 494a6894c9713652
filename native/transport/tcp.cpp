/*
 * Provides the low-level POSIX TCP helpers behind the network transport. parse turns a numeric
 * host into a socket address. begin_connect opens a non-blocking socket and starts connecting, and
 * finish_connect reads the outcome. connect_within joins them with a bounded poll and then makes
 * the socket blocking again, so send_all can write to it plainly. set_timeouts can bound each
 * blocking send and receive.
 */
#include "transport/tcp.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace halvo_pos::transport::tcp {
namespace {

// Wraps the system's text for an errno value as a failure.
std::unexpected<std::string> sys_error(int err) { return fail(std::strerror(err)); }

// Splits a duration into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
timeval to_timeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

}  // namespace

// The self-check keeps a connection from closing its own descriptor. Closing first keeps the old
// descriptor from leaking.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Connection::close() {
  // -1 marks an empty connection, so calling close twice is harmless.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<Address> parse(std::string_view host, std::uint16_t port) {
  if (host.find('\0') != std::string_view::npos) return std::nullopt;
  Address a;
  // Brackets mark IPv6: "[::1]" is parsed from its inner "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    const std::string inner(host.substr(1, host.size() - 2));
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    if (inet_pton(AF_INET6, inner.c_str(), &v6->sin6_addr) != 1) return std::nullopt;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    a.length = sizeof(sockaddr_in6);
    return a;
  }
  const std::string h(host);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
  if (inet_pton(AF_INET, h.c_str(), &v4->sin_addr) != 1) return std::nullopt;
  v4->sin_family = AF_INET;
  v4->sin_port = htons(port);
  a.length = sizeof(sockaddr_in);
  return a;
}

Result<Attempt> begin_connect(const Address& address) {
  const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return sys_error(errno);
  Connection conn(fd);
  // A non-blocking connect can finish at once, and is then reported as not pending.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
    return Attempt{std::move(conn), false};
  }
  // EINPROGRESS is the usual non-blocking outcome and means the connect is still pending; any
  // other error fails.
  if (errno != EINPROGRESS) return sys_error(errno);
  return Attempt{std::move(conn), true};
}

Status finish_connect(const Connection& connection) {
  int err = 0;
  socklen_t len = sizeof err;
  // After poll reports the socket writable, SO_ERROR holds the result of the connect: 0 for
  // success, otherwise the errno.
  if (getsockopt(connection.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return sys_error(errno);
  if (err != 0) return sys_error(err);
  return {};
}

Result<Connection> connect_within(const Address& address, std::chrono::milliseconds timeout) {
  TRY_LET(attempt, begin_connect(address));
  const int fd = attempt.connection.fd();
  if (attempt.pending) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Rounded up, so that the wait never ends before the time-out.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Once the deadline has passed, the attempt fails as ETIMEDOUT.
      if (left.count() <= 0) return sys_error(ETIMEDOUT);
      pollfd p{fd, POLLOUT, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r > 0) break;
      // A poll that returns 0 or is interrupted loops back, and the deadline check above then
      // decides.
      if (r < 0 && errno != EINTR) return sys_error(errno);
    }
    TRY(finish_connect(attempt.connection));
  }
  const int flags = fcntl(fd, F_GETFL);
  // Clearing O_NONBLOCK makes send_all block; only SO_SNDTIMEO from set_timeouts can bound those
  // sends.
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return sys_error(errno);
  return std::move(attempt.connection);
}

void set_timeouts(int fd, std::chrono::milliseconds send, std::chrono::milliseconds receive) {
  const timeval s = to_timeval(send);
  const timeval r = to_timeval(receive);
  // The results are ignored, so a failed call leaves that direction with the socket's current
  // time-out.
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
}

// Loops over partial sends until every byte is out, retrying on EINTR.
Status send_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL: a device that hangs up must not kill the terminal with SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      // A send of 0 bytes is reported as failure rather than looping forever.
      return fail("failed to write whole buffer");
    } else if (errno != EINTR) {
      return sys_error(errno);
    }
  }
  return {};
}

}  // namespace halvo_pos::transport::tcp
