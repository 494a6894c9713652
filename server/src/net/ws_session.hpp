#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "http/handler.hpp"
#include "net/asio.hpp"
#include "net/registry.hpp"

namespace halvo_server {

// The largest message a live-event client may send, all its fragments together.
inline constexpr std::size_t kWsMessageLimit = 64 * 1024;

// One live-event socket, taken over from the HTTP session that read its
// upgrade request. Keeps the connection's registry slot until it closes.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket&& socket, http::SocketHandler& handler, http::SocketHandler::Grant grant,
            std::shared_ptr<Registry::Slot> slot);
  ~WsSession();

  void run(beast_http::request<beast_http::string_body> req);

 private:
  void read();
  void send(std::shared_ptr<const std::string> text);
  void close();
  void write();

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  http::SocketHandler& handler_;
  http::SocketHandler::Grant grant_;
  std::shared_ptr<Registry::Slot> slot_;
  uint64_t conn_ = 0;
  bool closing_ = false;
  std::deque<std::shared_ptr<const std::string>> queue_;
};

}  // namespace halvo_server
