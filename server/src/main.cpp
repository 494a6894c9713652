/*
 * Starts the server process: parses the command line, refuses unsupported or unsafe combinations,
 * prepares the data directory, store and signing key, binds the listener, then blocks in serve
 * until the network stops. The public URL and allowed origins are settled after binding, since the
 * port is read back from the bound listener.
 */
#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "api.hpp"
#include "auth.hpp"
#include "config.hpp"
#include "http_server.hpp"
#include "live.hpp"
#include "seed.hpp"
#include "store.hpp"

using namespace halvo_server;

namespace {

bool is_loopback(const std::string& host) {
  return host.rfind("127.", 0) == 0 || host == "::1" || host == "localhost";
}

std::string origin_host(const std::string& host) {
  // A wildcard bind is reached through loopback, and IPv6 literals get brackets so a port can
  // follow, as in [::1]:8080.
  if (host == "0.0.0.0") return "127.0.0.1";
  if (host == "::") return "[::1]";
  if (host.find(':') != std::string::npos) return "[" + host + "]";
  return host;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse_config(argc, argv, HALVO_DEFAULT_CLIENT_DIR);
  if (!parsed.config) {
    (parsed.exit_code == 0 ? std::cout : std::cerr) << parsed.message;
    return parsed.exit_code;
  }
  Config cfg = *parsed.config;
  if (sodium_init() < 0) {
    std::cerr << "halvo-pos-server: libsodium failed to start\n";
    return 1;
  }
  if (!cfg.database_url.empty()) {
    std::cerr << "halvo-pos-server: PostgreSQL is not supported by this build yet; leave out --database-url to use SQLite\n";
    return 2;
  }
  // A demo seed without a chosen password falls back to a fixed one only when listening on
  // loopback.
  if (cfg.seed == "demo" && cfg.demo_password.empty()) {
    if (!is_loopback(cfg.listen_host)) {
      std::cerr << "halvo-pos-server: --seed demo beyond loopback needs --demo-password\n";
      return 2;
    }
    cfg.demo_password = "demo1234";
  }

  try {
    std::error_code ec;
    // An existing directory is not an error; a failure comes back in ec and is rethrown.
    std::filesystem::create_directories(cfg.data_dir, ec);
    if (ec) throw std::runtime_error("cannot create " + cfg.data_dir + ": " + ec.message());
    ::chmod(cfg.data_dir.c_str(), 0700);

    auto store = open_sqlite_store({cfg.data_dir + "/halvo.db", cfg.sqlite_full_sync});
    std::string secret = cfg.token_secret.empty() ? load_or_create_secret(cfg.data_dir) : cfg.token_secret;
    // Cleared once copied into secret, so the cfg handed to Service no longer carries it.
    cfg.token_secret.clear();
    TokenSigner signer(secret);

    Network network(cfg.listen_host, cfg.listen_port);
    // Read back from the listener so the public URL names the port actually bound.
    cfg.listen_port = network.port();
    if (cfg.public_url.empty())
      cfg.public_url = "http://" + origin_host(cfg.listen_host) + ":" + std::to_string(cfg.listen_port);
    // With no origins configured the default one is used; the public URL is then added unless
    // already listed.
    if (cfg.allowed_origins.empty()) cfg.allowed_origins.push_back("halvo://localhost");
    // The service's own pages (sign-in, the served client) always may call it.
    if (std::find(cfg.allowed_origins.begin(), cfg.allowed_origins.end(), cfg.public_url) == cfg.allowed_origins.end())
      cfg.allowed_origins.push_back(cfg.public_url);

    if (cfg.seed == "demo") seed_demo(*store, cfg.hash_cost, cfg.demo_password);

    LiveHub hub;
    Service service(cfg, *store, hub, signer, network.scheduler());
    std::string line = "halvo-pos-server listening on " + cfg.public_url;
    if (cfg.seed == "demo")
      line += " | demo owner " + std::string(kDemoEmail) + " password " + cfg.demo_password +
              " | staff PINs 1111 (manager), 2222 (cashier), 3333 (server)";
    std::cout << line << std::endl;
    // Blocks until the network loop stops; errors thrown up to here end the process with exit code
    // 1.
    network.serve(service, cfg.threads);
    std::cout << "halvo-pos-server stopped" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "halvo-pos-server: " << e.what() << std::endl;
    return 1;
  }
  // Every acknowledged write is already committed; skip tearing down sessions
  // and hashing threads that may still hold references to each other.
  std::_Exit(0);
}
