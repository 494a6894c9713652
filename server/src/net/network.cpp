// The only translation unit that instantiates Beast: keep it that way, it is
// expensive to compile.
#include "net/network.hpp"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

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
// Without a token only signing in takes a body, and its form is small.
constexpr std::size_t kUnsignedBodyLimit = 16 * 1024;
constexpr std::size_t kWsQueueLimit = 1024;
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kTargetLimit = 8 * 1024;
constexpr std::size_t kMaxFields = 100;
// Descriptors kept back from connections for the database, data files and logs.
constexpr std::size_t kReservedDescriptors = 128;
constexpr std::size_t kDefaultMaxConnections = 10000;

// Connections are counted per client; an IPv6 client usually holds a whole
// /64, so that is one client.
std::string client_key(const net::ip::address& a) {
  if (a.is_v6()) {
    auto v6 = a.to_v6();
    if (v6.is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return net::ip::address_v6(bytes).to_string() + "/64";
  }
  return a.to_string();
}

// A connection the registry may close to make room.
class Evictable {
 public:
  virtual ~Evictable() = default;
  virtual void evict() = 0;
};

// Every open connection, per client and in all; the idle ones (waiting for a
// request) in the order they became idle; and the request bodies being read.
class Registry {
 public:
  explicit Registry(NetLimits limits) : limits_(limits) {}

  class Slot {
   public:
    Slot(Registry& r, std::string key) : r_(r), key_(std::move(key)) {}
    ~Slot() { r_.release(key_); }
    Slot(const Slot&) = delete;
    const std::string& key() const { return key_; }

   private:
    Registry& r_;
    std::string key_;
  };

  // A place for a new connection from key, or null when it gets none.
  std::shared_ptr<Slot> admit(const std::string& key) {
    std::shared_ptr<Evictable> victim;
    {
      std::lock_guard lk(mu_);
      auto& n = per_client_[key];
      if (n >= limits_.max_per_address) {
        if (n == 0) per_client_.erase(key);
        return nullptr;
      }
      if (total_ >= limits_.max_connections) {
        victim = pop_idle_locked();
        if (!victim) {
          if (n == 0) per_client_.erase(key);
          return nullptr;
        }
      }
      ++n;
      ++total_;
      connections_peak_ = std::max(connections_peak_, total_);
    }
    if (victim) victim->evict();
    return std::make_shared<Slot>(*this, key);
  }

  uint64_t mark_idle(std::weak_ptr<Evictable> s) {
    std::lock_guard lk(mu_);
    idle_.emplace(++idle_seq_, std::move(s));
    return idle_seq_;
  }
  void unmark_idle(uint64_t id) {
    if (id == 0) return;
    std::lock_guard lk(mu_);
    idle_.erase(id);
  }

  // Closes up to n idle connections, oldest first; returns how many.
  std::size_t evict_idle(std::size_t n) {
    std::vector<std::shared_ptr<Evictable>> victims;
    {
      std::lock_guard lk(mu_);
      while (victims.size() < n)
        if (auto v = pop_idle_locked()) victims.push_back(std::move(v));
        else break;
    }
    for (auto& v : victims) v->evict();
    return victims.size();
  }

  // Bodies wait in memory until they are handled. Besides the budget over
  // all of them, one address gets a share and unsigned bodies a small part,
  // so neither a stranger nor one client can leave the tills without room.
  bool reserve_body(const std::string& key, std::size_t bytes, bool signed_in) {
    std::lock_guard lk(mu_);
    std::size_t budget = limits_.body_bytes_in_flight;
    std::size_t share = std::max(budget / 4, http::kMaxUploadBytes);
    auto& mine = body_per_client_[key];
    if (body_total_ + bytes > budget || mine + bytes > share || (!signed_in && body_unsigned_ + bytes > budget / 8)) {
      if (mine == 0) body_per_client_.erase(key);
      return false;
    }
    mine += bytes;
    body_total_ += bytes;
    if (!signed_in) body_unsigned_ += bytes;
    body_peak_ = std::max(body_peak_, body_total_);
    return true;
  }
  void release_body(const std::string& key, std::size_t bytes, bool signed_in) {
    std::lock_guard lk(mu_);
    if (auto it = body_per_client_.find(key); it != body_per_client_.end() && (it->second -= bytes) == 0)
      body_per_client_.erase(it);
    body_total_ -= bytes;
    if (!signed_in) body_unsigned_ -= bytes;
  }

  // Whether much of what a flood took (bodies, connections) has been let go
  // since the last call; the allocator keeps freed memory otherwise.
  bool flood_subsided() {
    std::lock_guard lk(mu_);
    bool subsided = body_peak_ - body_total_ >= (8u << 20) || connections_peak_ - total_ >= 1000;
    body_peak_ = body_total_;
    connections_peak_ = total_;
    return subsided;
  }

  std::size_t max_connections() const { return limits_.max_connections; }

 private:
  void release(const std::string& key) {
    std::lock_guard lk(mu_);
    if (auto it = per_client_.find(key); it != per_client_.end() && --it->second == 0) per_client_.erase(it);
    --total_;
  }
  std::shared_ptr<Evictable> pop_idle_locked() {
    while (!idle_.empty()) {
      auto s = idle_.begin()->second.lock();
      idle_.erase(idle_.begin());
      if (s) return s;
    }
    return nullptr;
  }

  NetLimits limits_;
  std::mutex mu_;
  std::size_t total_ = 0;
  std::unordered_map<std::string, std::size_t> per_client_;
  std::map<uint64_t, std::weak_ptr<Evictable>> idle_;
  uint64_t idle_seq_ = 0;
  std::size_t connections_peak_ = 0;
  std::unordered_map<std::string, std::size_t> body_per_client_;
  std::size_t body_total_ = 0, body_unsigned_ = 0, body_peak_ = 0;
};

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
  r.peer = peer;
  return r;
}

http::Response error_answer(int status, std::string message) {
  return http::error_response(status, std::move(message));
}

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket&& socket, http::SocketHandler& handler, http::SocketHandler::Grant grant,
            std::shared_ptr<Registry::Slot> slot)
      : ws_(std::move(socket)), handler_(handler), grant_(std::move(grant)), slot_(std::move(slot)) {}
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
  std::shared_ptr<Registry::Slot> slot_;
  uint64_t conn_ = 0;
  bool closing_ = false;
  std::deque<std::shared_ptr<const std::string>> queue_;
};

// What a request head that cannot be served gets, instead of a silent close.
std::optional<std::pair<int, std::string>> head_fault(beast::error_code ec, bool request_line_read) {
  using E = beast_http::error;
  if (ec == E::header_limit) {
    // Still in the request line after all that: the address is the problem.
    if (!request_line_read) return std::pair(414, std::string("The address is too long."));
    return std::pair(431, std::string("The request's headers are too large."));
  }
  if (ec == E::end_of_stream || ec == E::partial_message || ec == net::error::eof || ec == net::error::operation_aborted ||
      ec == beast::error::timeout || ec == net::error::connection_reset)
    return std::nullopt;  // the client is gone or never spoke
  if (ec.category() == beast_http::make_error_code(E::bad_method).category())
    return std::pair(400, std::string("The request is malformed."));
  return std::nullopt;
}

class HttpSession : public Evictable, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, http::Handler& svc, http::SocketHandler& ws, Registry& registry,
              std::shared_ptr<Registry::Slot> slot, std::chrono::seconds body_grace)
      : stream_(std::move(socket)), svc_(svc), ws_(ws), registry_(registry), slot_(std::move(slot)), body_grace_(body_grace) {
    beast::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = ep.address().to_string();
    stream_.socket().set_option(tcp::no_delay(true), ec);
  }
  ~HttpSession() override {
    registry_.unmark_idle(idle_id_);
    release_body();
  }

  void run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

  void evict() override {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->idle_id_) return;  // a request arrived meanwhile
      beast::error_code ec;
      self->stream_.socket().close(ec);
    });
  }

 private:
  void read() {
    // An idle connection keeps no read buffer from its last request.
    if (buffer_.size() == 0) buffer_.shrink_to_fit();
    parser_.emplace();
    // The largest body any route takes; narrowed below once the target is known.
    parser_->body_limit(http::kMaxUploadBytes);
    parser_->header_limit(kHeaderLimit);
    stream_.expires_after(std::chrono::seconds(60));
    idle_id_ = registry_.mark_idle(weak_from_this());
    beast_http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_header(ec);
    });
  }

  // Refuses before the body is read: the body is left unread and the
  // connection closes after the answer.
  void refuse(http::Response r, unsigned version = 11) {
    std::string method, path;
    if (parser_ && parser_->is_header_done()) {
      method = std::string(parser_->get().method_string());
      std::string_view t(parser_->get().target().data(), parser_->get().target().size());
      path = std::string(t.substr(0, std::min(t.find('?'), std::size_t{200})));
    }
    write(std::move(r), method, path, version == 10 ? 10 : 11, false, std::chrono::steady_clock::now());
  }

  void on_header(beast::error_code ec) {
    registry_.unmark_idle(idle_id_);
    idle_id_ = 0;
    if (ec == beast_http::error::body_limit) return on_read(ec);  // a declared length over every limit
    if (ec) {
      if (auto fault = head_fault(ec, !parser_->get().target().empty())) return refuse(error_answer(fault->first, fault->second));
      return close();
    }
    auto& head = parser_->get();
    unsigned version = head.version();
    if (version != 10 && version != 11) return refuse(error_answer(400, "Only HTTP/1.0 and HTTP/1.1 are served."));
    if (head.target().size() > kTargetLimit) return refuse(error_answer(414, "The address is too long."), version);
    if (static_cast<std::size_t>(std::distance(head.begin(), head.end())) > kMaxFields)
      return refuse(error_answer(431, "The request has too many headers."), version);
    // Only plain chunked framing is understood. Anything else would leave the
    // body's end to guesswork, and the bytes after it could pass as another
    // request.
    int codings = 0;
    for (const auto& f : head) {
      if (f.name() != beast_http::field::transfer_encoding) continue;
      ++codings;
      if (to_lower(trim(std::string(f.value()))) != "chunked")
        return refuse(error_answer(501, "This transfer coding is not supported."), version);
    }
    if (codings > 1 || (codings == 1 && (version == 10 || head.find(beast_http::field::content_length) != head.end())))
      return refuse(error_answer(400, "The request's framing is ambiguous."), version);

    // The token is checked on the head, before any memory is set aside for
    // the body: a stranger's body can only be small.
    auto admission = svc_.admit(to_request(head, peer_));
    if (admission.refusal) return refuse(std::move(*admission.refusal), version);

    std::string_view target(head.target().data(), head.target().size());
    bool upload = target == "/upload" || target.starts_with("/upload?");
    std::size_t limit = !admission.signed_in ? kUnsignedBodyLimit : upload ? http::kMaxUploadBytes : kBodyLimit;
    auto len = parser_->content_length();
    if (len && *len > limit) return on_read(beast_http::error::body_limit);
    parser_->body_limit(limit);
    // A chunked body books its whole limit.
    std::size_t need = len ? static_cast<std::size_t>(*len) : (parser_->chunked() ? limit : 0);
    if (need > 0) {
      if (!registry_.reserve_body(slot_->key(), need, admission.signed_in)) {
        auto r = error_answer(503, "The server is busy. Please try again in a moment.");
        r.headers.emplace_back("Retry-After", "2");
        return refuse(std::move(r), version);
      }
      body_reserved_ = need;
      body_signed_ = admission.signed_in;
    }
    auto go = [self = shared_from_this()] {
      if (self->parser_->is_done()) return self->on_read({});
      self->body_started_ = std::chrono::steady_clock::now();
      self->body_received_ = 0;
      self->read_body();
    };
    if (need > 0 && version == 11 && beast::iequals(head[beast_http::field::expect], "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return net::async_write(stream_, net::buffer(kContinue), [self = shared_from_this(), go](beast::error_code ec, std::size_t) {
        if (ec) return self->close();
        go();
      });
    }
    go();
  }

  // A body that trickles in holds its share of the budget for as long as it
  // lasts, so it must keep up a minimum rate once its grace is over.
  void read_body() {
    stream_.expires_at(body_started_ + body_grace_ +
                       std::chrono::milliseconds(body_received_ * 1000 / kMinBodyRate));
    beast_http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec || self->parser_->is_done()) return self->on_read(ec);
      self->body_received_ += n;
      self->read_body();
    });
  }

  void on_read(beast::error_code ec) {
    if (ec == beast_http::error::body_limit) {
      // Answered like any other request (with the origin's headers), then the
      // connection closes: the rest of the body is not read.
      auto head = to_request(parser_->get(), peer_);
      auto start = std::chrono::steady_clock::now();
      svc_.too_large(head, [self = shared_from_this(), version = parser_->get().version(), start,
                            method = head.method, path = head.path](http::Response r) {
        net::post(self->stream_.get_executor(), [self, r = std::move(r), version, start, method, path]() mutable {
          self->write(std::move(r), method, path, version, false, start);
        });
      });
      return;
    }
    if (ec) {
      if (auto fault = head_fault(ec, !parser_->get().target().empty())) return refuse(error_answer(fault->first, fault->second));
      return close();
    }
    auto req = parser_->release();
    auto start = std::chrono::steady_clock::now();
    http::Request hreq = to_request(req, peer_);

    if (websocket::is_upgrade(req) && ws_.serves(hreq.path)) {
      auto grant = ws_.authorize(hreq);
      if (grant.ok) {
        svc_.access_log(hreq.method, hreq.path, 101, 0);
        stream_.expires_never();
        std::make_shared<WsSession>(stream_.release_socket(), ws_, std::move(grant), slot_)->run(std::move(req));
        return;
      }
      http::Response r;
      r.status = grant.status;
      r.body = nlohmann::json{{"message", grant.message}}.dump();
      return write(std::move(r), hreq.method, hreq.path, req.version(), false, start);
    }
    hreq.body = std::move(req.body());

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
    release_body();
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
    svc_.access_log(method.empty() ? "-" : method, path, r.status, ms);
    stream_.expires_after(std::chrono::seconds(60));
    beast_http::async_write(stream_, *res, [self = shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (!keep_alive) return self->linger();
      self->read();
    });
  }

  // Half-closes and drains what the client still sends for a moment: closing
  // with unread bytes resets the connection, and the client could lose the
  // answer it was just sent.
  void linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(std::chrono::seconds(5));
    drain();
  }
  void drain() {
    if (drained_ > (8u << 20)) return close();
    // Only lingering connections hold a buffer for this: idle ones are many.
    if (scratch_.empty()) scratch_.resize(4096);
    stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->drained_ += n;
      self->drain();
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  void release_body() {
    if (body_reserved_) registry_.release_body(slot_->key(), body_reserved_, body_signed_);
    body_reserved_ = 0;
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<beast_http::request_parser<beast_http::string_body>> parser_;
  http::Handler& svc_;
  http::SocketHandler& ws_;
  Registry& registry_;
  std::shared_ptr<Registry::Slot> slot_;
  std::string peer_;
  std::chrono::seconds body_grace_;
  uint64_t idle_id_ = 0;
  std::size_t body_reserved_ = 0;
  bool body_signed_ = false;
  std::chrono::steady_clock::time_point body_started_;
  std::size_t body_received_ = 0;
  std::size_t drained_ = 0;
  std::vector<char> scratch_;
};

}  // namespace

struct Network::Impl {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  AsioScheduler scheduler{ioc};
  std::unique_ptr<Registry> registry;
  std::chrono::seconds body_grace{10};
  net::steady_timer accept_timer{ioc};
  net::steady_timer trim_timer{ioc};
  std::chrono::milliseconds backoff{0};
  std::chrono::steady_clock::time_point last_warning{};
  http::Handler* handler = nullptr;
  http::SocketHandler* sockets = nullptr;

  void accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (!acceptor.is_open() || ec == net::error::operation_aborted) return;
      if (ec) return accept_failed(ec);
      backoff = std::chrono::milliseconds(0);
      beast::error_code peer_ec;
      auto ep = socket.remote_endpoint(peer_ec);
      if (!peer_ec) {
        if (auto slot = registry->admit(client_key(ep.address())))
          std::make_shared<HttpSession>(std::move(socket), *handler, *sockets, *registry, std::move(slot), body_grace)->run();
        // else: over the cap; the socket closes here
      }
      accept();
    });
  }

  // Memory a flood took is handed back to the system once it is over: the
  // allocator would otherwise keep it for the life of the process.
  void watch_memory() {
    trim_timer.expires_after(std::chrono::seconds(2));
    trim_timer.async_wait([this](beast::error_code ec) {
      if (ec) return;
      if (registry->flood_subsided()) ::malloc_trim(0);
      watch_memory();
    });
  }

  // Accepting again at once after running out of descriptors would spin:
  // close some idle connections, and wait a little longer each time.
  void accept_failed(beast::error_code ec) {
    registry->evict_idle(16);
    backoff = std::clamp(backoff * 2, std::chrono::milliseconds(5), std::chrono::milliseconds(500));
    auto now = std::chrono::steady_clock::now();
    if (now - last_warning > std::chrono::seconds(60)) {
      last_warning = now;
      std::cerr << "halvo-pos-server: accept failed (" << ec.message() << "); backing off" << std::endl;
    }
    accept_timer.expires_after(backoff);
    accept_timer.async_wait([this](beast::error_code) {
      if (acceptor.is_open()) accept();
    });
  }
};

namespace {

// Every connection costs a descriptor: take all the process may have.
std::size_t raise_descriptor_limit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 1024;
  if (rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
    ::getrlimit(RLIMIT_NOFILE, &rl);
  }
  return rl.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(rl.rlim_cur);
}

}  // namespace

Network::Network(const std::string& host, uint16_t port, NetLimits limits) : impl_(std::make_unique<Impl>()) {
  std::size_t descriptors = raise_descriptor_limit();
  std::size_t room = descriptors > kReservedDescriptors * 2 ? descriptors - kReservedDescriptors : descriptors / 2;
  if (limits.max_connections == 0) {
    limits.max_connections = std::min(kDefaultMaxConnections, room);
  } else if (limits.max_connections > room) {
    std::cerr << "halvo-pos-server: --max-connections " << limits.max_connections << " is more than the descriptor limit allows; using "
              << room << std::endl;
    limits.max_connections = room;
  }
  limits.max_per_address = std::max<std::size_t>(1, limits.max_per_address);
  impl_->registry = std::make_unique<Registry>(limits);
  impl_->body_grace = limits.body_grace;
  auto addr = net::ip::make_address(host);  // numeric only: no name lookups
  tcp::endpoint ep{addr, port};
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen(net::socket_base::max_listen_connections);
}

Network::~Network() = default;

uint16_t Network::port() const { return impl_->acceptor.local_endpoint().port(); }

std::size_t Network::max_connections() const { return impl_->registry->max_connections(); }

http::Scheduler& Network::scheduler() { return impl_->scheduler; }

void Network::serve(http::Handler& handler, http::SocketHandler& sockets, int threads) {
  impl_->handler = &handler;
  impl_->sockets = &sockets;
  net::signal_set signals(impl_->ioc, SIGINT, SIGTERM);
  signals.async_wait([this](beast::error_code, int) { impl_->ioc.stop(); });
  impl_->accept();
  impl_->watch_memory();
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : pool) t.join();
}

}  // namespace halvo_server
