#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "http/handler.hpp"

namespace halvo_server {

struct NetLimits {
  // Open connections in all; 0 takes it from the descriptor limit. At the cap
  // the oldest idle connection makes room for a new one.
  std::size_t max_connections = 0;
  // Per client address (an IPv6 client counts by its /64).
  std::size_t max_per_address = 256;
  // Request bodies being read at once, in bytes, over all connections. One
  // client address may hold a quarter of it (at least one upload), and
  // bodies without a token an eighth.
  std::size_t body_bytes_in_flight = 64u << 20;
  // A body has this long, plus a second for every kMinBodyRate bytes that
  // have arrived; past that its connection is closed.
  std::chrono::seconds body_grace{10};
};

// The slowest a body may arrive on average once its grace is over, in bytes
// a second.
inline constexpr std::size_t kMinBodyRate = 4096;

// The network side: listener, HTTP sessions, WebSocket sessions and timers.
// The only code that knows Beast.
class Network {
 public:
  // Binds at once, so the chosen port is known before the service starts.
  Network(const std::string& host, uint16_t port, NetLimits limits = {});
  ~Network();
  uint16_t port() const;
  std::size_t max_connections() const;
  http::Scheduler& scheduler();
  // Serves until SIGINT or SIGTERM.
  void serve(http::Handler& handler, http::SocketHandler& sockets, int threads);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvo_server
