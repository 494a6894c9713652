#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domains/mail/service.hpp"
#include "identity/passwords.hpp"

namespace halvo_server {

struct Config {
  std::string listen_host = "127.0.0.1";
  uint16_t listen_port = 8080;
  std::string data_dir = "halvo-data";
  std::string database_url;  // empty: SQLite file in data_dir
  std::vector<std::string> allowed_origins;  // filled with defaults by finish()
  std::string public_url;    // own origin, no trailing slash
  std::string client_dir;
  std::string seed;          // "" or "demo"
  std::string demo_password; // empty: the documented demo default
  int64_t demo_menu_items = 0;  // with seed "demo": generated items up to this many in all
  std::string token_secret;  // from flag/env; else generated into data_dir
  int64_t token_ttl_seconds = 12 * 3600;
  HashCost hash_cost = HashCost::interactive;
  bool sqlite_full_sync = true;
  int threads = 2;
  int hash_workers = 2;
  // Storage work of API requests. Mostly waiting: a write waits for the
  // commit it shares with the others queued meanwhile, so more workers make
  // bigger shared commits.
  int workers = 32;
  int pin_max_failures = 5;
  int pin_lock_seconds = 300;
  int64_t staff_session_idle_seconds = 1800;  // a staff session unused this long ends
  std::vector<std::string> host_names;   // extra names the service answers to
  int64_t max_connections = 0;           // 0: from the descriptor limit
  int64_t max_connections_per_address = 256;
  int64_t upload_quota_mb = 512;         // pictures per business
  int64_t bodies_in_flight_mb = 64;      // request bodies being read at once
  int64_t slow_body_seconds = 10;        // a body's grace before it must keep up a minimum rate
  std::vector<std::string> img_origins;  // extra img-src sources for the page policy
  bool quiet = false;                    // no access log
  SmtpOptions smtp;                      // receipt e-mail
  std::string checkout_url;              // the QR checkout page's base address; empty: none
  std::string releases_dir;              // terminal releases served at /latest.json; empty: none
  std::string demo_printer_host;         // a network receipt printer suggested to fresh tills; empty: none
  int64_t demo_printer_port = 9100;
  int64_t idempotency_retention_days = 30;  // how long a retried write is still recognised
};

struct ParseResult {
  std::optional<Config> config;
  std::string message;  // help text or error
  int exit_code = 0;
};

// Flags win over environment variables (HALVO_LISTEN, HALVO_DATA_DIR, ...).
ParseResult parse_config(int argc, char** argv, const std::string& default_client_dir);
std::string usage();

}  // namespace halvo_server
