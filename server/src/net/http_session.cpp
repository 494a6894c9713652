#include "net/http_session.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "http/json.hpp"
#include "net/network.hpp"
#include "net/ws_session.hpp"

namespace halvo_server {

namespace {

constexpr std::size_t kBodyLimit = 1 << 20;
// Without a token only signing in takes a body, and its form is small.
constexpr std::size_t kUnsignedBodyLimit = 16 * 1024;

http::Response error_answer(int status, std::string message) {
  return http::error_response(status, std::move(message));
}

}  // namespace

HttpSession::HttpSession(tcp::socket&& socket, http::Handler& svc, http::SocketHandler& ws, Registry& registry,
                         std::shared_ptr<Registry::Slot> slot, std::chrono::seconds body_grace)
    : stream_(std::move(socket)), svc_(svc), ws_(ws), registry_(registry), slot_(std::move(slot)), body_grace_(body_grace) {
  beast::error_code ec;
  auto ep = stream_.socket().remote_endpoint(ec);
  if (!ec) peer_ = ep.address().to_string();
  stream_.socket().set_option(tcp::no_delay(true), ec);
}

HttpSession::~HttpSession() {
  registry_.unmark_idle(idle_id_);
  release_body();
}

void HttpSession::run() {
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
}

void HttpSession::evict() {
  net::post(stream_.get_executor(), [self = shared_from_this()] {
    if (!self->idle_id_) return;  // a request arrived meanwhile
    beast::error_code ec;
    self->stream_.socket().close(ec);
  });
}

void HttpSession::read() {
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
void HttpSession::refuse(http::Response r, unsigned version) {
  std::string method, path;
  if (parser_ && parser_->is_header_done()) {
    method = std::string(parser_->get().method_string());
    std::string_view t(parser_->get().target().data(), parser_->get().target().size());
    path = std::string(t.substr(0, std::min(t.find('?'), std::size_t{200})));
  }
  write(std::move(r), method, path, version == 10 ? 10 : 11, false, std::chrono::steady_clock::now());
}

void HttpSession::on_header(beast::error_code ec) {
  registry_.unmark_idle(idle_id_);
  idle_id_ = 0;
  if (ec == beast_http::error::body_limit) return on_read(ec);  // a declared length over every limit
  if (ec) {
    if (auto fault = head_fault(ec, !parser_->get().target().empty())) return refuse(error_answer(fault->first, fault->second));
    return close();
  }
  auto& head = parser_->get();
  unsigned version = head.version();
  if (auto bad = head_refusal(head)) return refuse(error_answer(bad->first, bad->second), version);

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
void HttpSession::read_body() {
  stream_.expires_at(body_started_ + body_grace_ + std::chrono::milliseconds(body_received_ * 1000 / kMinBodyRate));
  beast_http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    if (ec || self->parser_->is_done()) return self->on_read(ec);
    self->body_received_ += n;
    self->read_body();
  });
}

void HttpSession::on_read(beast::error_code ec) {
  if (ec == beast_http::error::body_limit) {
    // Answered like any other request (with the origin's headers), then the
    // connection closes: the rest of the body is not read.
    auto head = to_request(parser_->get(), peer_);
    auto start = std::chrono::steady_clock::now();
    svc_.too_large(head, [self = shared_from_this(), version = parser_->get().version(), start, method = head.method,
                          path = head.path](http::Response r) {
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

void HttpSession::write(http::Response r, const std::string& method, const std::string& path, unsigned version,
                        bool keep_alive, std::chrono::steady_clock::time_point start) {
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
void HttpSession::linger() {
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream_.expires_after(std::chrono::seconds(5));
  drain();
}

void HttpSession::drain() {
  if (drained_ > (8u << 20)) return close();
  // Only lingering connections hold a buffer for this: idle ones are many.
  if (scratch_.empty()) scratch_.resize(4096);
  stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    if (ec) return self->close();
    self->drained_ += n;
    self->drain();
  });
}

void HttpSession::close() {
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  stream_.socket().close(ec);
}

void HttpSession::release_body() {
  if (body_reserved_) registry_.release_body(slot_->key(), body_reserved_, body_signed_);
  body_reserved_ = 0;
}

}  // namespace halvo_server
