#pragma once
#include <memory>

#include "app/config.hpp"
#include "domains/context.hpp"
#include "domains/mail/mailer.hpp"
#include "http/app.hpp"
#include "http/pool.hpp"
#include "http/router.hpp"
#include "identity/signin.hpp"
#include "identity/tokens.hpp"
#include "live/hub.hpp"
#include "domains/staff/sessions.hpp"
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
  DomainContext ctx_;
  Mailer mailer_;
  http::Router router_;
  std::string page_policy_;
  http::App app_;
  LiveSocket live_;
  http::Scheduler& scheduler_;
  Stores& stores_;
};

}  // namespace halvo_server
