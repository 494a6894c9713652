// The only translation unit that instantiates Beast: keep it that way, it is
// expensive to compile.
#include "net/network.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <iostream>
#include <thread>

#include "common/util.hpp"
#include "http/json.hpp"

namespace halvo_server {

namespace beast = boost::beast;
namespace beast_http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kBodyLimit = 1 << 20;
constexpr std::size_t kWsQueueLimit = 1024;

class AsioScheduler final : public http::Scheduler {
 public:
  explicit AsioScheduler(net::io_context& ioc) : ioc_(ioc) {}
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    auto t = std::make_shared<net::steady_timer>(ioc_, delay);
    t->async_wait([t, fn = std::move(fn)](beast::error_code) { fn(); });
  }

 private:
  net::io_context& ioc_;
};

http::Request to_request(const beast_http::request<beast_http::string_body>& req, const std::string& peer) {
  http::Request r;
  r.method = std::string(req.method_string());
  std::string_view target(req.target().data(), req.target().size());
  auto q = target.find('?');
  r.path = url_decode(target.substr(0, q), false);
  if (q != std::string_view::npos) r.query = parse_form(target.substr(q + 1));
  for (const auto& f : req)
    r.headers[to_lower(std::string_view(f.name_string().data(), f.name_string().size()))] = std::string(f.value());
  r.body = req.body();
  r.peer = peer;
  return r;
}

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket&& socket, http::SocketHandler& handler, http::SocketHandler::Grant grant)
      : ws_(std::move(socket)), handler_(handler), grant_(std::move(grant)) {}
  ~WsSession() {
    if (conn_) handler_.closed(conn_);
  }

  void run(beast_http::request<beast_http::string_body> req) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(64 * 1024);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      std::weak_ptr<WsSession> weak = self;
      auto exec = self->ws_.get_executor();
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

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;  // closed; the destructor tells the handler
      if (self->ws_.got_text()) {
        std::string text = beast::buffers_to_string(self->buffer_.data());
        if (auto reply = self->handler_.message(self->conn_, text))
          self->send(std::make_shared<const std::string>(std::move(*reply)));
      }
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  void send(std::shared_ptr<const std::string> text) {
    if (queue_.size() >= kWsQueueLimit) {
      // A reader this far behind is gone or stuck; drop it rather than grow.
      beast::get_lowest_layer(ws_).close();
      return;
    }
    queue_.push_back(std::move(text));
    if (queue_.size() == 1) write();
  }

  void close() {
    if (closing_) return;
    closing_ = true;
    ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) {
      beast::get_lowest_layer(self->ws_).close();
    });
  }

  void write() {
    ws_.text(true);
    ws_.async_write(net::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  http::SocketHandler& handler_;
  http::SocketHandler::Grant grant_;
  uint64_t conn_ = 0;
  bool closing_ = false;
  std::deque<std::shared_ptr<const std::string>> queue_;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, http::Handler& svc, http::SocketHandler& ws) : stream_(std::move(socket)), svc_(svc), ws_(ws) {
    beast::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = ep.address().to_string();
    stream_.socket().set_option(tcp::no_delay(true), ec);
  }

  void run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  void read() {
    parser_.emplace();
    // The largest body any route takes; narrowed below once the target is known.
    parser_->body_limit(http::kMaxUploadBytes);
    parser_->header_limit(16 * 1024);
    stream_.expires_after(std::chrono::seconds(60));
    beast_http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_header(ec);
    });
  }

  void on_header(beast::error_code ec) {
    if (ec) return on_read(ec);
    std::string_view target(parser_->get().target().data(), parser_->get().target().size());
    bool upload = target == "/upload" || target.starts_with("/upload?");
    if (!upload) {
      if (auto len = parser_->content_length(); len && *len > kBodyLimit) return on_read(beast_http::error::body_limit);
      parser_->body_limit(kBodyLimit);  // what is left of a chunked body
    }
    beast_http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(beast::error_code ec) {
    if (ec == beast_http::error::body_limit) {
      // Answered like any other request (with the origin's headers), then the
      // connection closes: the rest of the body is not read.
      auto head = to_request(parser_->get(), peer_);
      head.body.clear();
      auto start = std::chrono::steady_clock::now();
      svc_.too_large(head, [self = shared_from_this(), version = parser_->get().version(), start,
                            method = head.method, path = head.path](http::Response r) {
        net::post(self->stream_.get_executor(), [self, r = std::move(r), version, start, method, path]() mutable {
          self->write(std::move(r), method, path, version, false, start);
        });
      });
      return;
    }
    if (ec) return close();
    auto req = parser_->release();
    auto start = std::chrono::steady_clock::now();
    http::Request hreq = to_request(req, peer_);

    if (websocket::is_upgrade(req) && ws_.serves(hreq.path)) {
      auto grant = ws_.authorize(hreq);
      if (grant.ok) {
        svc_.access_log(hreq.method, hreq.path, 101, 0);
        stream_.expires_never();
        std::make_shared<WsSession>(stream_.release_socket(), ws_, std::move(grant))->run(std::move(req));
        return;
      }
      http::Response r;
      r.status = grant.status;
      r.body = nlohmann::json{{"message", grant.message}}.dump();
      return write(std::move(r), hreq.method, hreq.path, req.version(), false, start);
    }

    bool keep_alive = req.keep_alive();
    unsigned version = req.version();
    auto self = shared_from_this();
    svc_.handle(hreq, [self, keep_alive, version, start, method = hreq.method, path = hreq.path](http::Response r) {
      net::post(self->stream_.get_executor(), [self, r = std::move(r), keep_alive, version, start, method, path]() mutable {
        self->write(std::move(r), method, path, version, keep_alive, start);
      });
    });
  }

  void write(http::Response r, const std::string& method, const std::string& path, unsigned version, bool keep_alive,
             std::chrono::steady_clock::time_point start) {
    auto res = std::make_shared<beast_http::response<beast_http::string_body>>(static_cast<beast_http::status>(r.status), version);
    res->set(beast_http::field::server, "halvo-pos-server");
    if (!r.content_type.empty()) res->set(beast_http::field::content_type, r.content_type);
    for (auto& [k, v] : r.headers) res->insert(k, v);
    res->keep_alive(keep_alive);
    if (method == "HEAD") {
      res->content_length(r.body.size());  // the length of what a GET would send, and no body
    } else {
      res->body() = std::move(r.body);
      res->prepare_payload();
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    svc_.access_log(method, path, r.status, ms);
    beast_http::async_write(stream_, *res, [self = shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
      if (ec || !keep_alive) return self->close();
      self->read();
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<beast_http::request_parser<beast_http::string_body>> parser_;
  http::Handler& svc_;
  http::SocketHandler& ws_;
  std::string peer_;
};

}  // namespace

struct Network::Impl {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  AsioScheduler scheduler{ioc};
  http::Handler* handler = nullptr;
  http::SocketHandler* sockets = nullptr;

  void accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (!ec) std::make_shared<HttpSession>(std::move(socket), *handler, *sockets)->run();
      if (acceptor.is_open()) accept();
    });
  }
};

Network::Network(const std::string& host, uint16_t port) : impl_(std::make_unique<Impl>()) {
  auto addr = net::ip::make_address(host);  // numeric only: no name lookups
  tcp::endpoint ep{addr, port};
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen(net::socket_base::max_listen_connections);
}

Network::~Network() = default;

uint16_t Network::port() const { return impl_->acceptor.local_endpoint().port(); }

http::Scheduler& Network::scheduler() { return impl_->scheduler; }

void Network::serve(http::Handler& handler, http::SocketHandler& sockets, int threads) {
  impl_->handler = &handler;
  impl_->sockets = &sockets;
  net::signal_set signals(impl_->ioc, SIGINT, SIGTERM);
  signals.async_wait([this](beast::error_code, int) { impl_->ioc.stop(); });
  impl_->accept();
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : pool) t.join();
}

}  // namespace halvo_server
