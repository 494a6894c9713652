#pragma once
#include <memory>
#include <vector>

#include "app/config.hpp"
#include "domains/images/routes.hpp"
#include "domains/mail/service.hpp"
#include "http/app.hpp"
#include "http/pool.hpp"
#include "http/router.hpp"
#include "identity/signin.hpp"
#include "identity/tokens.hpp"
#include "live/hub.hpp"
#include "domains/staff/service.hpp"
#include "live/socket.hpp"
#include "storage/stores.hpp"

namespace halvo_server {

// The one place that knows every domain: builds the route table and the
// handlers the network layer serves.
class Wiring {
 public:
  Wiring(const Config& config, Stores& stores, LiveHub& hub, const TokenSigner& signer, http::Scheduler& scheduler);

  http::Handler& handler() { return app_; }
  http::SocketHandler& sockets() { return live_; }
  const http::Router& router() const { return router_; }
  // Closes live sockets whose sign-in ended, every few seconds from now on.
  void start_socket_sweeps();
  // Forgets idempotency keys past their retention, now and every hour.
  void start_key_pruning();

 private:
  http::Admission admit(const http::Request& head);
  int64_t upload_quota_bytes() const { return config_.upload_quota_mb << 20; }

  Config config_;
  http::WorkPool hashing_;      // sign-ins: anyone can send them
  http::WorkPool pin_hashing_;  // PINs of signed-in terminals, out of a sign-in flood's reach
  http::WorkPool workers_;
  SignIn signin_;
  StaffSessions sessions_;
  Mailer mailer_;
  http::Router router_;
  std::string page_policy_;
  http::App app_;
  LiveSocket live_;
  http::Scheduler& scheduler_;
  Stores& stores_;
  // Each domain's context lives as long as its routes.
  std::vector<std::shared_ptr<void>> contexts_;
  template <class T>
  T& keep(T context) {
    auto p = std::make_shared<T>(std::move(context));
    contexts_.push_back(p);
    return *p;
  }
  ImagesContext* images_ = nullptr;
};

}  // namespace halvo_server
