#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "http/handler.hpp"

namespace halvo_server {

// The network side: listener, HTTP sessions, WebSocket sessions and timers.
// The only code that knows Beast.
class Network {
 public:
  // Binds at once, so the chosen port is known before the service starts.
  Network(const std::string& host, uint16_t port);
  ~Network();
  uint16_t port() const;
  http::Scheduler& scheduler();
  // Serves until SIGINT or SIGTERM.
  void serve(http::Handler& handler, http::SocketHandler& sockets, int threads);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvo_server
