#pragma once
// TCP pieces shared by the protocol probes and the network scan: numeric
// addresses only (no resolver), connects bounded in milliseconds.
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "transport/network.hpp"
#include "util/result.hpp"

namespace halvo_pos::hardware::socket {

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// "{host}:{port}" as a socket address: an IPv4 literal, or an IPv6 literal in
// brackets. Anything else (a host name above all) gives nullopt.
std::optional<Address> parse(std::string_view host, std::uint16_t port);

// A blocking connection, or the system's description of why there is none.
Result<transport::network::Connection> connect_within(const Address& address, std::chrono::milliseconds timeout);

// Per-socket send and receive time-outs; a failure leaves the old ones.
void set_timeouts(int fd, std::chrono::milliseconds send, std::chrono::milliseconds receive);

// Sends everything; a send that takes nothing or fails (other than by a signal) gives false.
bool send_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace halvo_pos::hardware::socket
