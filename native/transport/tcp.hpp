#pragma once
// The host's TCP client pieces, shared by delivery, the protocol probes and the
// network scan: numeric addresses only (never a resolver), connects bounded by
// a time-out, and one send loop.
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "util/result.hpp"

namespace halvo_pos::transport::tcp {

// An open TCP socket; closed when destroyed.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  Connection(Connection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(); }

  int fd() const { return fd_; }
  void close();

 private:
  int fd_;
};

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;

  bool is_v4() const { return storage.ss_family == AF_INET; }
};

// "{host}:{port}" as a socket address: an IPv4 literal, or an IPv6 literal in
// brackets. Anything else (a host name above all) gives nullopt.
std::optional<Address> parse(std::string_view host, std::uint16_t port);

// A non-blocking connect under way: `pending` until the socket turns writable.
struct Attempt {
  Connection connection;
  bool pending;
};

// Starts a non-blocking connect; fails with the system's description.
Result<Attempt> begin_connect(const Address& address);

// The outcome of a pending connect once its socket reported writable.
Status finish_connect(const Connection& connection);

// A blocking connection within the time-out, or the system's description of
// why there is none.
Result<Connection> connect_within(const Address& address, std::chrono::milliseconds timeout);

// Per-socket send and receive time-outs; a failure leaves the old ones.
void set_timeouts(int fd, std::chrono::milliseconds send, std::chrono::milliseconds receive);

// Sends everything, repeating after signals; a send that takes nothing or
// fails gives a description.
Status send_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace halvo_pos::transport::tcp
