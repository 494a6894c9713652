#pragma once
// One-shot TCP delivery to a numeric IPv4 address: connect, use, close.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace halvo_pos::transport::network {

// An open, blocking TCP connection; closed when destroyed.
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

// Connects to "{host}:{port}" within the time-out; the host is never looked up.
Result<Connection> probe_connect(std::string_view host, std::uint16_t port, int timeout_s);

// Connects, writes every byte, closes at once without waiting for a reply.
Status write_all(std::string_view host, std::uint16_t port, int timeout_s, std::span<const std::uint8_t> bytes);

}  // namespace halvo_pos::transport::network
