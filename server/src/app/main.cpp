/*
 * Entry point of the server binary. The create-account and deactivate-account subcommands work
 * directly on the SQLite database in the data directory and then exit. Any other argument list is
 * parsed into a Config and starts the network service. That path tunes the allocator, starts
 * libsodium, refuses a database URL, settles the demo password, opens the stores and the token
 * signer, binds the network, fills in the public URL and allowed origins from the bound port,
 * seeds the demo if asked, and builds Wiring. It then blocks in serve until the network stops. The
 * derived Config fields must be filled before Wiring is built from it.
 */
#include <malloc.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include "app/config.hpp"
#include "app/seed.hpp"
#include "app/wiring.hpp"
#include "identity/passwords.hpp"
#include "identity/tokens.hpp"
#include "live/hub.hpp"
#include "net/network.hpp"
#include "storage/sqlite/open.hpp"

using namespace halvo_server;

namespace {

// Only IPv4 addresses starting with 127. and the IPv6 ::1 count as loopback. A name such as
// localhost does not count, so --seed demo on localhost still needs --demo-password.
bool is_loopback(const std::string& host) {
  return host.rfind("127.", 0) == 0 || host == "::1";
}

// Turns a listen address into a host usable in a URL. A wildcard bind maps to the matching
// loopback address, because a wildcard cannot be reached as an origin. Any other address with a
// colon is treated as IPv6 and bracketed, so fe80::1 becomes [fe80::1].
std::string origin_host(const std::string& host) {
  if (host == "0.0.0.0") return "127.0.0.1";
  if (host == "::") return "[::1]";
  if (host.find(':') != std::string::npos) return "[" + host + "]";
  return host;
}

// Printed to stdout for --help, and to stderr with exit code 2 for bad arguments.
const char* const kCreateUsage =
    "Usage: halvo-pos-server create-account --data-dir DIR --email EMAIL --name NAME\n"
    "         (--business NAME | --business-id ID --role admin|member) [--hash-cost interactive|minimal]\n\n"
    "Creates a platform account. With --business it creates that business with the\n"
    "account as its owner. The password is read from the first line of standard\n"
    "input (an empty line makes an account that cannot sign in, for staff).\n";

// Accounts are made from the shop's own machine, so there is no open sign-up
// on the network.
int create_account(int argc, char** argv) {
  // Options are read as flag-value pairs. A repeated flag keeps its last value.
  std::map<std::string, std::string> a;
  for (int i = 2; i < argc; ++i) {
    std::string k = argv[i];
    if (k == "--help") {
      std::cout << kCreateUsage;
      return 0;
    }
    // A token without the -- prefix, or a flag with nothing after it, prints usage and exits with
    // 2.
    if (k.rfind("--", 0) != 0 || i + 1 >= argc) {
      std::cerr << kCreateUsage;
      return 2;
    }
    // Stores the value under the flag name without its dashes, so --business-id 7 sets
    // a["business-id"] to "7".
    a[k.substr(2)] = argv[++i];
  }
  auto get = [&](const char* k) { return a.contains(k) ? a[k] : std::string(); };
  std::string data_dir = get("data-dir"), email = get("email"), name = get("name");
  // An empty --data-dir falls back to HALVO_DATA_DIR, then to the same default directory Config
  // uses.
  if (data_dir.empty()) data_dir = std::getenv("HALVO_DATA_DIR") ? std::getenv("HALVO_DATA_DIR") : "halvo-data";
  // Giving --business selects the owner path: the role is fixed to owner and --role is ignored.
  bool owner = a.contains("business");
  std::string role = owner ? "owner" : get("role");
  // Non-owners need both a role of admin or member and a business id. The email check only
  // requires an @.
  if (email.empty() || email.find('@') == std::string::npos || name.empty() ||
      (!owner && (role != "admin" && role != "member")) || (!owner && get("business-id").empty())) {
    std::cerr << kCreateUsage;
    return 2;
  }
  HashCost cost = get("hash-cost") == "minimal" ? HashCost::minimal : HashCost::interactive;
  std::string password;
  // Only the first line of standard input is read, so the password can be piped in. A trailing
  // carriage return from a CRLF line ending is dropped.
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  // Staff may have an empty password, in which case no hash is stored below. An owner needs at
  // least 8 bytes.
  if (owner && password.size() < 8) {
    std::cerr << "halvo-pos-server: an owner needs a password of at least 8 characters\n";
    return 2;
  }
  try {
    std::filesystem::create_directories(data_dir);
    ::chmod(data_dir.c_str(), 0700);
    // Passes true in the slot where the server passes its sqlite_full_sync setting.
    auto stores = sqlite::open_stores({data_dir + "/halvo.db", true, std::nullopt});
    auto& store = stores.accounts;
    // A duplicate email is rejected before any hashing or writing happens.
    if (store->account_by_email(email)) {
      std::cerr << "halvo-pos-server: " << email << " already has an account\n";
      return 1;
    }
    Account acc;
    acc.email = email;
    acc.name = name;
    acc.role = role;
    if (!password.empty()) acc.password_hash = hash_secret(password, cost);
    if (owner) {
      Business biz;
      biz.name = get("business");
      // Uses the account returned by the store, since the printed line needs its id and business
      // id.
      acc = store->create_business(biz, acc);
    } else {
      // std::stoll throws on a non-numeric id. The catch below reports the error and returns 1.
      acc.business_id = std::stoll(get("business-id"));
      if (!store->business(acc.business_id)) {
        std::cerr << "halvo-pos-server: no business " << acc.business_id << "\n";
        return 1;
      }
      acc = store->create_account(acc);
    }
    std::cout << "created account " << acc.id << " (" << acc.role << ") in business " << acc.business_id << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "halvo-pos-server: " << e.what() << std::endl;
    return 1;
  }
}

// Ends an account's sign-ins on the network (its tokens stop working at once).
int deactivate_account(int argc, char** argv) {
  std::string data_dir, email;
  // Reads pairs starting at argv[2]. Unknown flags are skipped together with their values, and an
  // odd trailing argument is ignored.
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--data-dir") data_dir = argv[i + 1];
    else if (k == "--email") email = argv[i + 1];
  }
  if (data_dir.empty()) data_dir = std::getenv("HALVO_DATA_DIR") ? std::getenv("HALVO_DATA_DIR") : "halvo-data";
  if (email.empty()) {
    std::cerr << "Usage: halvo-pos-server deactivate-account --data-dir DIR --email EMAIL\n";
    return 2;
  }
  try {
    auto stores = sqlite::open_stores({data_dir + "/halvo.db", true, std::nullopt});
    auto acc = stores.accounts->account_by_email(email);
    if (!acc) {
      std::cerr << "halvo-pos-server: no account " << email << "\n";
      return 1;
    }
    stores.accounts->set_account_active(acc->id, false);
    std::cout << "deactivated account " << acc->id << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "halvo-pos-server: " << e.what() << std::endl;
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Subcommands are dispatched before parse_config, so server flags and their checks never apply
  // to them. libsodium is started before either one opens the stores.
  if (argc > 1 && std::string(argv[1]) == "deactivate-account") {
    if (sodium_init() < 0) return 1;
    return deactivate_account(argc, argv);
  }
  if (argc > 1 && std::string(argv[1]) == "create-account") {
    if (sodium_init() < 0) return 1;
    return create_account(argc, argv);
  }
  auto parsed = parse_config(argc, argv, HALVO_DEFAULT_CLIENT_DIR);
  if (!parsed.config) {
    (parsed.exit_code == 0 ? std::cout : std::cerr) << parsed.message;
    return parsed.exit_code;
  }
  Config cfg = *parsed.config;
  // Each request's buffers come and go on many threads; without this the
  // allocator hands freed memory back to the kernel and faults it in again
  // for the next request, over and over.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  if (sodium_init() < 0) {
    std::cerr << "halvo-pos-server: libsodium failed to start\n";
    return 1;
  }
  if (!cfg.database_url.empty()) {
    std::cerr << "halvo-pos-server: PostgreSQL is not supported by this build yet; leave out --database-url to use SQLite\n";
    return 2;
  }
  // The fixed default demo password is printed at start, so it is only accepted while listening on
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
    std::filesystem::create_directories(cfg.data_dir, ec);
    if (ec) throw std::runtime_error("cannot create " + cfg.data_dir + ": " + ec.message());
    ::chmod(cfg.data_dir.c_str(), 0700);

    auto stores = sqlite::open_stores({cfg.data_dir + "/halvo.db", cfg.sqlite_full_sync, std::nullopt});
    // A secret given by flag or environment wins. Otherwise one is loaded from the data directory,
    // or created there.
    std::string secret = cfg.token_secret.empty() ? load_or_create_secret(cfg.data_dir) : cfg.token_secret;
    // Once the signer holds the secret, the Config no longer carries it, including the copy later
    // given to Wiring.
    cfg.token_secret.clear();
    TokenSigner signer(secret);

    NetLimits limits;
    limits.max_connections = static_cast<std::size_t>(cfg.max_connections);
    limits.max_per_address = static_cast<std::size_t>(cfg.max_connections_per_address);
    // Converts megabytes to bytes with a 20-bit shift: 64 becomes 67108864.
    limits.body_bytes_in_flight = static_cast<std::size_t>(cfg.bodies_in_flight_mb) << 20;
    limits.body_grace = std::chrono::seconds(cfg.slow_body_seconds);
    Network network(cfg.listen_host, cfg.listen_port, limits);
    // The port is read back after binding because the bound port can differ from the one
    // requested. The public URL and origins below need the real port.
    cfg.listen_port = network.port();
    if (cfg.public_url.empty())
      cfg.public_url = "http://" + origin_host(cfg.listen_host) + ":" + std::to_string(cfg.listen_port);
    // An empty origin list gets a single default custom-scheme origin.
    if (cfg.allowed_origins.empty()) cfg.allowed_origins.push_back("halvo://localhost");
    // The service's own pages (sign-in, the served client) always may call it.
    if (std::find(cfg.allowed_origins.begin(), cfg.allowed_origins.end(), cfg.public_url) == cfg.allowed_origins.end())
      cfg.allowed_origins.push_back(cfg.public_url);

    // seed_demo leaves a database that already has accounts untouched, so restarting with --seed
    // demo keeps existing data.
    if (cfg.seed == "demo") seed_demo(stores, cfg.hash_cost, cfg.demo_password, cfg.demo_menu_items);

    LiveHub hub;
    Wiring service(cfg, stores, hub, signer, network.scheduler());
    service.start_socket_sweeps();
    service.start_key_pruning();
    std::string line = "halvo-pos-server listening on " + cfg.public_url;
    if (cfg.seed == "demo")
      line += " | demo owner " + std::string(kDemoEmail) + " password " + cfg.demo_password +
              " | staff PINs 1111 (manager), 2222 (cashier), 3333 (server)";
    std::cout << line << std::endl;
    // Blocks here until the network stops. cfg.threads is passed as the network's thread count.
    network.serve(service.handler(), service.sockets(), cfg.threads);
    std::cout << "halvo-pos-server stopped" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "halvo-pos-server: " << e.what() << std::endl;
    return 1;
  }
  // Every acknowledged write is already committed; skip tearing down sessions
  // and hashing threads that may still hold references to each other.
  std::_Exit(0);
}
