/*
 * Declares the session the listener starts for each admitted connection: run begins a loop of
 * head, optional body, service call and answer, repeated while keep-alive holds. Callbacks share
 * ownership of it, and the held slot frees the client's count once it dies.
 */
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/handler.hpp"
#include "net/asio.hpp"
#include "net/registry.hpp"
#include "net/request_head.hpp"

namespace halvo_server {

// One HTTP connection: reads requests one after another, hands them to the
// service and writes the answers; an upgrade turns it into a WsSession.
class HttpSession : public Evictable, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, http::Handler& svc, http::SocketHandler& ws, Registry& registry,
              std::shared_ptr<Registry::Slot> slot, std::chrono::seconds body_grace);
  ~HttpSession() override;

  void run();
  // May be called from another thread; the posted task closes the socket only if the session is
  // still idle.
  void evict() override;

 private:
  void read();
  // Answers with keep-alive off, so the unread body is never parsed as a next request.
  void refuse(http::Response r, unsigned version = 11);
  void on_header(beast::error_code ec);
  void read_body();
  void on_read(beast::error_code ec);
  void write(http::Response r, const std::string& method, const std::string& path, unsigned version, bool keep_alive,
             std::chrono::steady_clock::time_point start);
  void linger();
  void drain();
  void close();
  void release_body();

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<beast_http::request_parser<beast_http::string_body>> parser_;
  http::Handler& svc_;
  http::SocketHandler& ws_;
  Registry& registry_;
  std::shared_ptr<Registry::Slot> slot_;
  std::string peer_;
  std::chrono::seconds body_grace_;
  // Nonzero only while waiting for a request head.
  uint64_t idle_id_ = 0;
  // Bytes booked in the registry's body budget, handed back on write or destruction.
  std::size_t body_reserved_ = 0;
  bool body_signed_ = false;
  std::chrono::steady_clock::time_point body_started_;
  std::size_t body_received_ = 0;
  std::size_t drained_ = 0;
  std::vector<char> scratch_;
};

}  // namespace halvo_server
