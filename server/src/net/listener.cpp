// The listener: accepts connections, admits them through the registry and
// starts their sessions; and the timers the service schedules on.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "net/asio.hpp"
#include "net/http_session.hpp"
#include "net/network.hpp"
#include "net/registry.hpp"

namespace halvo_server {

namespace {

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

// Asio keeps the state it holds for each descriptor (epoll registration,
// queues) for reuse and never frees it. Taken one by one during a flood of
// connections, those small blocks land between the sessions' memory, one or
// two on every page, and no page can go back to the system once the flood
// is over. Taking them for the whole connection cap at start keeps them in a
// block of their own; Asio reuses them after that.
void reserve_descriptor_states(net::io_context& ioc, std::size_t n) {
  std::vector<tcp::socket> held;
  held.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    tcp::socket s(ioc);
    beast::error_code ec;
    s.open(tcp::v4(), ec);
    if (ec) break;
    held.push_back(std::move(s));
  }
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
  // A few over the cap: a connection is accepted before the registry turns
  // it away or evicts an idle one for it.
  reserve_descriptor_states(impl_->ioc, limits.max_connections + 64);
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
