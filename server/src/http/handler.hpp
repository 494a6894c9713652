#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/message.hpp"

namespace halvo_server::http {

// What a request's head earns before its body is read.
struct Admission {
  // Answered instead, with the body never read and the connection closed.
  std::optional<Response> refusal;
  // A valid token: the body may be as large as the route takes. Bodies
  // without one are held to a few KiB (signing in needs no more).
  bool signed_in = false;
};

// What the network layer calls; it knows nothing else of the service.
class Handler {
 public:
  virtual ~Handler() = default;
  // Called when a request's head has arrived, before its body is read.
  virtual Admission admit(const Request& head) = 0;
  // Answers one request through respond, exactly once.
  virtual void handle(const Request& req, Respond respond) = 0;
  // The answer to a request whose body is over its limit (only its head was read).
  virtual void too_large(const Request& req, Respond respond) = 0;
  virtual void access_log(const std::string& method, const std::string& path, int status, double millis) = 0;
};

// A WebSocket endpoint.
class SocketHandler {
 public:
  using Send = std::function<void(std::shared_ptr<const std::string>)>;
  struct Grant {
    bool ok = false;
    int status = 401;  // the answer instead of the upgrade when not ok
    std::string message;
    std::shared_ptr<const void> who;
  };
  virtual ~SocketHandler() = default;
  virtual bool serves(const std::string& path) const = 0;
  virtual Grant authorize(const Request& req) = 0;
  // send queues a text on the connection; close ends it. Returns the connection id.
  virtual uint64_t opened(const Grant& grant, Send send, std::function<void()> close) = 0;
  // One text message; returns the reply to send, if any.
  virtual std::optional<std::string> message(uint64_t conn, const std::string& text) = 0;
  virtual void closed(uint64_t conn) = 0;
};

}  // namespace halvo_server::http
