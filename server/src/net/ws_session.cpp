/*
 * Runs one WebSocket connection. It accepts the upgrade using the request already read, then gives
 * the handler send and close callbacks. After that it reads text messages in a loop, and writes
 * replies and pushed messages from a queue, one at a time. Every async callback holds a shared
 * pointer, so the session lives while an operation is pending, and the destructor reports the
 * close to the handler.
 */
#include "net/ws_session.hpp"

namespace halvo_server {

namespace {
constexpr std::size_t kWsQueueLimit = 1024;
}  // namespace

WsSession::WsSession(tcp::socket&& socket, http::SocketHandler& handler, http::SocketHandler::Grant grant,
                     std::shared_ptr<Registry::Slot> slot)
    : ws_(std::move(socket)), handler_(handler), grant_(std::move(grant)), slot_(std::move(slot)) {}

// conn_ stays 0 until the handshake succeeds, so a failed upgrade is never reported as closed.
WsSession::~WsSession() {
  if (conn_) handler_.closed(conn_);
}

void WsSession::run(beast_http::request<beast_http::string_body> req) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(kWsMessageLimit);
  ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    std::weak_ptr<WsSession> weak = self;
    auto exec = self->ws_.get_executor();
    // The callbacks hold only a weak pointer, so the handler's copies do not keep a finished
    // session alive. They also post onto the stream's executor, so queue_ and the stream are
    // touched only there, whatever thread calls them.
    auto send = [weak, exec](std::shared_ptr<const std::string> text) {
      net::post(exec, [weak, text] {
        if (auto s = weak.lock()) s->send(text);
      });
    };
    auto close = [weak, exec] {
      net::post(exec, [weak] {
        if (auto s = weak.lock()) s->close();
      });
    };
    self->conn_ = self->handler_.opened(self->grant_, send, close);
    self->read();
  });
}

void WsSession::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return;  // closed; the destructor tells the handler
    // Binary messages are read and dropped.
    if (self->ws_.got_text()) {
      std::string text = beast::buffers_to_string(self->buffer_.data());
      if (auto reply = self->handler_.message(self->conn_, text))
        self->send(std::make_shared<const std::string>(std::move(*reply)));
    }
    self->buffer_.consume(self->buffer_.size());
    self->read();
  });
}

void WsSession::send(std::shared_ptr<const std::string> text) {
  if (queue_.size() >= kWsQueueLimit) {
    // A reader this far behind is gone or stuck; drop it rather than grow.
    beast::get_lowest_layer(ws_).close();
    return;
  }
  queue_.push_back(std::move(text));
  // A write is already in flight unless the queue was empty; write itself carries on through the
  // rest of the queue.
  if (queue_.size() == 1) write();
}

void WsSession::close() {
  if (closing_) return;
  closing_ = true;
  // The close frame carries policy_error; the TCP socket is closed once the handshake ends,
  // whether it succeeded or not.
  ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) {
    beast::get_lowest_layer(self->ws_).close();
  });
}

void WsSession::write() {
  ws_.text(true);
  ws_.async_write(net::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return;
    self->queue_.pop_front();
    if (!self->queue_.empty()) self->write();
  });
}

}  // namespace halvo_server
