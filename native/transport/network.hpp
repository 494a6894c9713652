#pragma once
// One-shot TCP delivery to a numeric IPv4 address: connect, use, close.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "transport/tcp.hpp"
#include "util/result.hpp"

namespace halvo_pos::transport::network {

using tcp::Connection;

// Connects to "{host}:{port}" within the time-out; the host is never looked up.
Result<Connection> probe_connect(std::string_view host, std::uint16_t port, int timeout_s);

// Connects, writes every byte, closes at once without waiting for a reply.
Status write_all(std::string_view host, std::uint16_t port, int timeout_s, std::span<const std::uint8_t> bytes);

}  // namespace halvo_pos::transport::network
