#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/handler.hpp"
#include "identity/signin.hpp"
#include "identity/store.hpp"
#include "live/hub.hpp"

namespace halvo_server {

// The live-event socket at /pos/ws: a signed-in connection subscribes to its
// own business's topic and receives what is published there.
class LiveSocket final : public http::SocketHandler {
 public:
  using OriginCheck = std::function<bool(const http::Request&, const std::string& origin)>;
  LiveSocket(LiveHub& hub, const SignIn& signin, AccountStore& accounts, OriginCheck origin_ok)
      : hub_(hub), signin_(signin), accounts_(accounts), origin_ok_(std::move(origin_ok)) {}

  bool serves(const std::string& path) const override { return path == "/pos/ws"; }
  Grant authorize(const http::Request& req) override;
  // Closes the sockets of a sign-in (signed out).
  void close_token(const std::string& token_key);
  // Closes the sockets whose sign-in no longer holds (expired, signed out,
  // account deactivated). Reads storage: call from a worker.
  void sweep();
  uint64_t opened(const Grant& grant, Send send, std::function<void()> close) override;
  std::optional<std::string> message(uint64_t conn, const std::string& text) override;
  void closed(uint64_t conn) override;

 private:
  struct Who {
    http::Caller caller;
    std::string owner_topic;
    std::function<void()> close;
  };
  LiveHub& hub_;
  const SignIn& signin_;
  AccountStore& accounts_;
  OriginCheck origin_ok_;
  std::mutex mu_;
  std::unordered_map<uint64_t, Who> conns_;
};

}  // namespace halvo_server
