/*
 * Assembles the server's HTTP application. Wiring's constructor creates the sign-in hashing, PIN
 * hashing and storage worker pools, then sign-in, staff sessions, the mailer, the router and the
 * app. The app falls back to data files and the served client for requests no route handles. The
 * constructor also builds the live socket layer and registers each domain's routes with contexts
 * built over the shared stores. The router's and app's callbacks capture this and reach signin_,
 * sessions_ and admit once requests arrive. admit judges a request head before its body is read.
 * start_key_pruning and start_socket_sweeps reschedule themselves on the network scheduler and
 * hand the real work to the storage workers.
 */
#include "app/wiring.hpp"

#include "domains/business/routes.hpp"
#include "domains/cash/routes.hpp"
#include "domains/loyalty/routes.hpp"
#include "domains/payments/routes.hpp"
#include "domains/reports/routes.hpp"
#include "domains/images/routes.hpp"
#include "domains/locations/routes.hpp"
#include "domains/locations/service.hpp"
#include "domains/menu/routes.hpp"
#include "domains/orders/routes.hpp"
#include "domains/orders/service.hpp"
#include "domains/receipts/routes.hpp"
#include "domains/settings/routes.hpp"
#include "domains/staff/routes.hpp"
#include "domains/terminals/routes.hpp"
#include "http/files.hpp"
#include "domains/releases/routes.hpp"
#include "http/json.hpp"
#include "common/text.hpp"
#include "common/time.hpp"

namespace halvo_server {

using http::Access;
using http::Call;
using http::json;
using http::Run;

namespace {

SignInOptions signin_options(const Config& c) {
  return SignInOptions{c.token_ttl_seconds, c.hash_cost, c.allowed_origins, c.public_url};
}

std::string page_policy(const Config& c) {
  std::string img = "'self' asset: data: blob:";
  for (const auto& o : c.img_origins) img += " " + o;
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src " + img +
         "; font-src 'self' data:; connect-src 'self' https: wss: http://127.0.0.1:* ws://127.0.0.1:* "
         "http://localhost:* ws://localhost:*; frame-src 'none'; object-src 'none'; base-uri 'self'";
}

http::AppOptions app_options(const Config& c, std::function<http::Admission(const http::Request&)> admit) {
  http::AppOptions o;
  o.admit = std::move(admit);
  o.allowed_origins = c.allowed_origins;
  o.api_prefixes = {"/pos/", "/business/", "/auth/", "/upload", "/releases/"};
  o.api_paths = {"/pos", "/business", "/runtime-config", "/signin", "/health", "/latest.json"};
  // Stored images are public like the pictures on any page, so another
  // origin may show them too.
  o.public_read = [](const http::Request& r) {
    // Only /runtime-config and GET or HEAD on /upload count as public reads. A POST to /upload is
    // not one.
    return r.path == "/runtime-config" || (r.path == "/upload" && (r.method == "GET" || r.method == "HEAD"));
  };
  o.too_large_message = [](const std::string& path) {
    return path == "/upload" ? "The image is larger than 5 MiB." : "The request is too large.";
  };
  // The names in the service's own address and in the allowed origins.
  auto add_host = [&o](const std::string& url) {
    auto sep = url.find("://");
    if (sep == std::string::npos) return;
    // When no /, ? or # follows, npos minus the offset is still huge, so substr takes the rest of
    // the URL.
    auto host = url.substr(sep + 3, url.find_first_of("/?#", sep + 3) - (sep + 3));
    if (host.empty() || host[0] == '[') return;
    host = host.substr(0, host.rfind(':') == std::string::npos ? host.size() : host.rfind(':'));
    o.host_names.push_back(to_lower(host));
  };
  add_host(c.public_url);
  for (const auto& origin : c.allowed_origins)
    if (origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0) add_host(origin);
  // Configured extra host names are appended as given, without lowercasing.
  o.host_names.insert(o.host_names.end(), c.host_names.begin(), c.host_names.end());
  o.quiet = c.quiet;
  return o;
}

}  // namespace

// Queue lengths are 16 for sign-in hashing, 64 for PIN hashing and 4096 for storage work. Worker
// counts come from the config.
Wiring::Wiring(const Config& config, Stores& stores, LiveHub& hub, const TokenSigner& signer, http::Scheduler& scheduler)
    : config_(config),
      // A short queue: past it a flood is told "busy" at once instead of
      // waiting seconds for hashes it will fail anyway.
      hashing_(config.hash_workers, 16),
      pin_hashing_(config.hash_workers, 64),
      workers_(config.workers, 4096),
      signin_(signin_options(config), *stores.accounts, signer, hashing_, scheduler),
      sessions_(*stores.staff, config.staff_session_idle_seconds),
      mailer_(*stores.mail, config.smtp),
      router_(workers_, [this](const http::Request& r) { return signin_.authenticate(r); },
              [&stores](const http::Caller& who, int64_t loc) { return rights_at(*stores.locations, who, loc); },
              [this](const http::Request& req, const http::Caller& who, std::optional<int64_t> loc, http::StaffNeed need) {
                return sessions_.check(req, who, loc, need);
              }),
      page_policy_(page_policy(config)),
      app_(app_options(config, [this](const http::Request& head) { return admit(head); }), router_,
           [this](const http::Request& req, http::Respond respond) {
             // Paths under /files/ and /images/ are served from the data directory using the
             // storage workers. Any other unrouted path is a client file and accepts only GET or
             // HEAD.
             if (req.path.rfind("/files/", 0) == 0 || req.path.rfind("/images/", 0) == 0)
               return http::serve_data_file(config_.data_dir, workers_, req, respond);
             if (req.method != "GET" && req.method != "HEAD") return respond(http::error_response(405, "Method not allowed."));
             respond(http::serve_client(config_.client_dir, page_policy_, req));
           }),
      live_(hub, signin_, *stores.accounts,
            [this](const http::Request& req, const std::string& origin) { return app_.origin_ok(req, origin); }),
      scheduler_(scheduler),
      stores_(stores) {
  // Links the sign-in hashing pool to the PIN pool before any request can reach either.
  hashing_.defer_to(pin_hashing_);
  // The hub looks up a business's owner through this callback. An unknown business yields no
  // owner.
  hub.resolve_owners_with([&stores](int64_t business_id) -> std::optional<int64_t> {
    auto biz = stores.accounts->business(business_id);
    return biz ? std::optional(biz->owner_user_id) : std::nullopt;
  });
  const std::string base = config_.public_url;
  const std::string checkout = config_.checkout_url;
  // Without a demo printer host, devices is an empty object. Otherwise it suggests a network
  // receipt printer at that host and port.
  const json devices = config_.demo_printer_host.empty()
                           ? json::object()
                           : json{{"receipt_printer",
                                   {{"transport", "network"}, {"host", config_.demo_printer_host}, {"port", config_.demo_printer_port}}}};
  router_.add(std::vector<http::Route>{
      {"GET", "/runtime-config", Access::anyone(),
       [base, checkout, devices](Call& c) {
         std::string ws = base.rfind("https://", 0) == 0 ? "wss://" + base.substr(8) : "ws://" + base.substr(7);
         // An unset checkout address is sent as JSON null rather than an empty string.
         c.reply(http::ok(json{{"urls",
                                {{"api", base + "/"},
                                 {"auth", base + "/signin"},
                                 {"upload", base + "/upload"},
                                 {"ws", ws + "/pos/ws"},
                                 {"checkout", checkout.empty() ? json(nullptr) : json(checkout)}}},
                               {"devices", devices},
                               {"server", {{"name", "halvo-pos-server"}, {"version", "0.1.0"}}}}));
       },
       Run::inline_},
      {"GET", "/health", Access::anyone(), [](Call& c) { c.reply(http::ok(json{{"ok", true}})); }, Run::inline_},
  });
  router_.add(signin_.routes());
  // Sign-out ends this token, its staff sessions and its live sockets.
  router_.add(http::Route{"POST", "/auth/logout", Access::account(), [this, &stores](Call& c) {
                            // The revocation is recorded together with the token's own expiry
                            // time.
                            stores.accounts->revoke_token(c.who.token_key, c.who.expires_at);
                            sessions_.end_all_of(c.who.token_key);
                            live_.close_token(c.who.token_key);
                            c.reply(http::ok(json{{"ok", true}}));
                          }});
  Stores& st = stores;
  // Every domain meets orders priced; the store below only keeps them.
  auto& orders = keep(PricedOrders(*st.orders));
  router_.add(business_routes(keep(BusinessContext{{st.accounts.get()}})));
  router_.add(settings_routes(keep(SettingsContext{{st.settings.get()}})));
  router_.add(location_routes(keep(LocationsContext{{st.accounts.get(), st.locations.get()}})));
  router_.add(terminal_routes(keep(TerminalsContext{{st.locations.get(), st.terminals.get()}})));
  router_.add(staff_routes(keep(StaffContext{{st.accounts.get(), st.locations.get(), st.staff.get()}, sessions_, hub, pin_hashing_,
                                             scheduler, config.hash_cost, config.pin_max_failures, config.pin_lock_seconds})));
  router_.add(menu_routes(keep(MenuContext{{st.menu.get()}, hub})));
  // Kept in images_ because admit needs the images context for upload prechecks.
  images_ = &keep(ImagesContext{{st.images.get()}, config.public_url});
  router_.add(image_routes(*images_, upload_quota_bytes()));
  router_.add(order_routes(keep(OrdersContext{{st.cash.get(), st.idempotency.get(), st.locations.get(), st.menu.get(), &orders},
                                              sessions_, hub, config.idempotency_retention_days * 86400})));
  router_.add(receipt_routes(keep(ReceiptsContext{{st.accounts.get(), st.locations.get(), st.mail.get(), &orders,
                                                   st.payments.get(), st.receipts.get(), st.settings.get()}}),
                             mailer_));
  router_.add(payment_routes(
      keep(PaymentsContext{{st.cash.get(), st.idempotency.get(), &orders, st.payments.get(), st.terminals.get()}, hub})));
  router_.add(cash_routes(keep(CashContext{{st.cash.get(), st.idempotency.get(), st.locations.get(), st.terminals.get()}})));
  router_.add(report_routes(keep(ReportsContext{{st.accounts.get(), st.locations.get(), st.reports.get()}})));
  router_.add(loyalty_routes(keep(LoyaltyContext{{st.loyalty.get(), &orders, st.payments.get()}})));
  router_.add(release_routes(config_.releases_dir));
  mailer_.start();
  router_.protect_prefix("/pos", "This operation is not available on this server.");
}

void Wiring::start_key_pruning() {
  // Kept well past any till's offline spell: the client replays its outbox
  // without a time limit, and a create replayed after its key is gone would
  // be made twice. A charge replayed that late still finds its order paid.
  workers_.submit([this] {
    // A failed prune is dropped; the hourly timer is set outside this job, so pruning is tried
    // again an hour later.
    try {
      stores_.idempotency->prune(now_seconds() - config_.idempotency_retention_days * 86400);
    } catch (const std::exception&) {
    }
  });
  // Reschedules itself every hour. The first prune is queued as soon as this is first called.
  scheduler_.after(std::chrono::hours(1), [this] { start_key_pruning(); });
}

void Wiring::start_socket_sweeps() {
  // Every 2 seconds the sweep is handed to the storage workers, which keeps the scheduler callback
  // short. The next sweep is scheduled whether or not this one has finished.
  scheduler_.after(std::chrono::seconds(2), [this] {
    workers_.submit([this] {
      try {
        live_.sweep();
      } catch (const std::exception&) {
      }
    });
    start_socket_sweeps();
  });
}

http::Admission Wiring::admit(const http::Request& head) {
  // An upload's body is only read for a signed-in caller whose business has room for it.
  if (head.method == "POST" && head.path == "/upload") {
    // Uses full authentication here, unlike the signature-only check used for other request
    // bodies.
    auto who = signin_.authenticate(head);
    if (!who) return {http::error_response(who.error())};
    return {upload_precheck(*images_, upload_quota_bytes(), *who, head), true};
  }
  // A request with neither Content-Length nor Transfer-Encoding has no body to guard, so it is
  // admitted as is.
  if (head.header("content-length").empty() && head.header("transfer-encoding").empty()) return {};
  // Only the signature here (no storage on the network threads); the route
  // checks the account as always.
  auto token = signin_.check_signature(head);
  if (token) return {std::nullopt, true};
  // The route would answer 401 whatever the body says: answer before reading it.
  if (router_.needs_account(head)) return {http::error_response(token.error())};
  // Without a valid signature, a route that does not need an account still gets its body read.
  return {};
}

}  // namespace halvo_server
