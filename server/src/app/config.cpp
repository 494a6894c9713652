/*
 * Turns environment variables and command-line flags into a Config. One static table pairs each
 * flag with its variable, its argument name, its help text and an apply function that checks the
 * text, writes a Config field and returns error text, or an empty string on success. usage()
 * prints that table. parse_config applies every set variable first, then each flag in order, so a
 * flag overwrites its variable; it stops at the first error with exit code 2. List options append
 * on each apply, so the first flag for a list clears what the environment gave.
 */
#include "app/config.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

namespace halvo_server {

namespace {

// An empty arg means the flag takes no separate value; apply's empty return means the value was
// accepted.
struct Option {
  const char* flag;
  const char* env;
  const char* arg;
  const char* help;
  std::function<std::string(Config&, const std::string&)> apply;  // returns error text
};

// std::stoll skips leading whitespace and takes a sign; the pos check refuses trailing text, so
// "12x" stops at pos 2 of 3. Exceptions from stoll (invalid_argument or out_of_range) and the
// range throw all land in one catch, so every failure gets the same message naming the bounds. out
// is written only on success.
std::string parse_int(const std::string& v, int64_t lo, int64_t hi, int64_t& out) {
  try {
    std::size_t pos = 0;
    long long n = std::stoll(v, &pos);
    if (pos != v.size() || n < lo || n > hi) throw std::out_of_range("range");
    out = n;
    return {};
  } catch (...) {
    return "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
  }
}

// Narrowing to int is exact because n has already been held to [lo, hi], which are ints; out again
// changes only on success.
std::string parse_int(const std::string& v, int lo, int hi, int& out) {
  int64_t n = 0;
  auto e = parse_int(v, lo, hi, n);
  if (e.empty()) out = static_cast<int>(n);
  return e;
}

std::string apply_listen(Config& c, const std::string& v) {
  std::string host;
  std::string port;
  if (!v.empty() && v[0] == '[') {
    auto close = v.find(']');
    if (close == std::string::npos || close + 1 >= v.size() || v[close + 1] != ':')
      return "expected [ADDRESS]:PORT";
    host = v.substr(1, close - 1);
    port = v.substr(close + 2);
  } else {
    auto colon = v.rfind(':');
    if (colon == std::string::npos) return "expected ADDRESS:PORT";
    host = v.substr(0, colon);
    port = v.substr(colon + 1);
  }
  int64_t p = 0;
  if (auto e = parse_int(port, 0, 65535, p); !e.empty()) return "port: " + e;
  if (host.empty()) return "missing address";
  // Numeric only: a name would need a lookup, and "localhost" may not mean loopback.
  unsigned char buf[sizeof(in6_addr)];
  if (inet_pton(AF_INET, host.c_str(), buf) != 1 && inet_pton(AF_INET6, host.c_str(), buf) != 1)
    return "expected a numeric IPv4 or IPv6 address, such as 127.0.0.1 or [::1]";
  c.listen_host = host;
  c.listen_port = static_cast<uint16_t>(p);
  return {};
}

// Built once, on first call, as a function-local static. usage() and parse_config walk the same
// table, so its order is both the help order and the order in which variables are applied.
const std::vector<Option>& options() {
  static const std::vector<Option> opts = {
      {"--listen", "HALVO_LISTEN", "ADDR:PORT", "address to listen on (default 127.0.0.1:8080; port 0 picks one)",
       apply_listen},
      {"--data-dir", "HALVO_DATA_DIR", "DIR", "directory for the SQLite database and the generated token secret (default ./halvo-data)",
       [](Config& c, const std::string& v) { c.data_dir = v; return std::string(); }},
      {"--database-url", "HALVO_DATABASE_URL", "URL", "PostgreSQL database (reserved; SQLite is used when absent)",
       [](Config& c, const std::string& v) { c.database_url = v; return std::string(); }},
      {"--allowed-origin", "HALVO_ALLOWED_ORIGINS", "ORIGIN",
       "origin allowed to call the API (repeatable; the variable takes a comma list). Default: halvo://localhost and the service's own origin",
       [](Config& c, const std::string& v) {
         std::size_t start = 0;
         while (start <= v.size()) {
           auto comma = v.find(',', start);
           auto item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
           while (!item.empty() && item.back() == '/') item.pop_back();
           if (!item.empty()) {
             // An origin is scheme://host[:port] and nothing else; it goes into headers and policies.
             auto sep = item.find("://");
             // sep == 0 refuses "://x". Any space, quote, semicolon, comma, slash, '?' or '#'
             // after the scheme refuses the item, so a path or query cannot slip in. Items before
             // a bad one have already been pushed.
             if (sep == std::string::npos || sep == 0 || item.find_first_of(" \t;,'\"/?#", sep + 3) != std::string::npos)
               return "'" + item + "' is not an origin (scheme://host[:port])";
             c.allowed_origins.push_back(item);
           }
           if (comma == std::string::npos) break;
           start = comma + 1;
         }
         return std::string();
       }},
      {"--public-url", "HALVO_PUBLIC_URL", "URL", "origin the terminals reach this service at (default http://<listen address>)",
       [](Config& c, const std::string& v) {
         // Trailing slashes are trimmed and the scheme is checked; the rest of the URL is taken as
         // given.
         std::string u = v;
         while (!u.empty() && u.back() == '/') u.pop_back();
         if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) return std::string("expected an http:// or https:// URL");
         c.public_url = u;
         return std::string();
       }},
      {"--checkout-url", "HALVO_CHECKOUT_URL", "URL",
       "base address of the hosted QR checkout page, given to terminals as urls.checkout in /runtime-config",
       [](Config& c, const std::string& v) {
         std::string u = v;
         while (!u.empty() && u.back() == '/') u.pop_back();
         if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) return std::string("expected an http:// or https:// URL");
         // Besides the scheme check, whitespace, quotes, angle brackets, '?' and '#' are refused,
         // so only a bare base address is stored.
         if (u.find_first_of(" \t\"'<>?#") != std::string::npos) return std::string("expected a base address without query or fragment");
         c.checkout_url = u;
         return std::string();
       }},
      {"--releases-dir", "HALVO_RELEASES_DIR", "DIR",
       "terminal releases to serve: GET /latest.json and /releases/FILE from DIR (put HTTPS in front)",
       [](Config& c, const std::string& v) { c.releases_dir = v; return std::string(); }},
      {"--demo-printer", "HALVO_DEMO_PRINTER", "IP:PORT",
       "a network receipt printer (numeric IPv4 address and port) that tills with untouched printer settings start with, "
       "given to them in /runtime-config; for demos with a virtual printer",
       [](Config& c, const std::string& v) {
         // Splits at the last colon and accepts only IPv4. Unlike --listen, port 0 is refused. The
         // parse_int error is returned without a prefix, because parse_config adds the flag or
         // variable name.
         auto colon = v.rfind(':');
         if (colon == std::string::npos) return std::string("expected IP:PORT");
         std::string host = v.substr(0, colon);
         in_addr a{};
         if (inet_pton(AF_INET, host.c_str(), &a) != 1) return std::string("expected a numeric IPv4 address");
         int64_t port = 0;
         if (auto e = parse_int(v.substr(colon + 1), 1, 65535, port); !e.empty()) return e;
         c.demo_printer_host = host;
         c.demo_printer_port = port;
         return std::string();
       }},
      {"--idempotency-retention-days", "HALVO_IDEMPOTENCY_RETENTION_DAYS", "DAYS",
       "how long a write's Idempotency-Key is remembered, so a till's replay of it answers the first result (default 30)",
       [](Config& c, const std::string& v) { return parse_int(v, 1, 3650, c.idempotency_retention_days); }},
      {"--client-dir", "HALVO_CLIENT_DIR", "DIR", "the client's production build to serve (default client/dist when present)",
       [](Config& c, const std::string& v) { c.client_dir = v; return std::string(); }},
      {"--seed", "HALVO_SEED", "demo", "fill an empty database with a demo shop",
       [](Config& c, const std::string& v) {
         // Any other seed name is an error, so c.seed is either unset or "demo".
         if (v != "demo") return std::string("the only seed is 'demo'");
         c.seed = v;
         return std::string();
       }},
      {"--demo-password", "HALVO_DEMO_PASSWORD", "TEXT",
       "the demo owner's password for --seed demo (default demo1234; required when listening beyond loopback)",
       [](Config& c, const std::string& v) {
         // std::string::size counts bytes, so the minimum is 8 bytes rather than 8 characters of
         // multi-byte text.
         if (v.size() < 8) return std::string("use at least 8 characters");
         c.demo_password = v;
         return std::string();
       }},
      {"--demo-menu-items", "HALVO_DEMO_MENU_ITEMS", "N",
       "with --seed demo, generate menu items until the menu has N (for benchmarks; default 0: the 40 demo items)",
       [](Config& c, const std::string& v) { return parse_int(v, 0, 1000000, c.demo_menu_items); }},
      {"--token-secret", "HALVO_TOKEN_SECRET", "TEXT", "token signing secret, at least 32 bytes (default: generated into the data directory)",
       [](Config& c, const std::string& v) {
         // Also a byte count; shorter secrets are refused rather than padded.
         if (v.size() < 32) return std::string("the secret must be at least 32 bytes");
         c.token_secret = v;
         return std::string();
       }},
      {"--token-ttl", "HALVO_TOKEN_TTL", "SECONDS", "lifetime of a sign-in (default 43200)",
       [](Config& c, const std::string& v) { return parse_int(v, 1, 90LL * 24 * 3600, c.token_ttl_seconds); }},
      {"--hash-cost", "HALVO_HASH_COST", "interactive|minimal",
       "argon2id cost; 'minimal' is for automated tests only and is NOT safe for real accounts",
       [](Config& c, const std::string& v) {
         // The names must match exactly and in lower case; anything else leaves hash_cost
         // unchanged and reports an error.
         if (v == "interactive") c.hash_cost = HashCost::interactive;
         else if (v == "minimal") c.hash_cost = HashCost::minimal;
         else return std::string("expected interactive or minimal");
         return std::string();
       }},
      {"--sqlite-sync", "HALVO_SQLITE_SYNC", "full|normal",
       "SQLite synchronous mode (default full: a commit survives a power cut)",
       [](Config& c, const std::string& v) {
         // sqlite_full_sync is true only for "full"; "normal" clears it.
         if (v == "full") c.sqlite_full_sync = true;
         else if (v == "normal") c.sqlite_full_sync = false;
         else return std::string("expected full or normal");
         return std::string();
       }},
      {"--pin-lock-seconds", "HALVO_PIN_LOCK_SECONDS", "SECONDS",
       "the first lock after 5 wrong PINs in a row (default 300); each further lock lasts twice as long",
       [](Config& c, const std::string& v) { return parse_int(v, 1, 86400, c.pin_lock_seconds); }},
      {"--staff-session-idle", "HALVO_STAFF_SESSION_IDLE", "SECONDS",
       "a staff session (PIN sign-in at a till) unused this long ends (default 1800)",
       [](Config& c, const std::string& v) { return parse_int(v, 1, 24 * 3600, c.staff_session_idle_seconds); }},
      {"--threads", "HALVO_THREADS", "N", "network threads (default 2)",
       [](Config& c, const std::string& v) { return parse_int(v, 1, 64, c.threads); }},
      {"--workers", "HALVO_WORKERS", "N",
       "storage worker threads (default 32); writes queued on them share commits",
       [](Config& c, const std::string& v) { return parse_int(v, 1, 256, c.workers); }},
      {"--img-origin", "HALVO_IMG_ORIGINS", "ORIGIN", "extra image origin for the page policy (repeatable; comma list in the variable)",
       [](Config& c, const std::string& v) {
         // Split like the allowed origins, but items are neither trimmed nor validated.
         std::size_t start = 0;
         while (start <= v.size()) {
           auto comma = v.find(',', start);
           auto item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
           if (!item.empty()) c.img_origins.push_back(item);
           if (comma == std::string::npos) break;
           start = comma + 1;
         }
         return std::string();
       }},
      {"--smtp-url", "HALVO_SMTP_URL", "URL",
       "SMTP relay for receipt e-mail: smtp://HOST:PORT (STARTTLS per --smtp-tls) or smtps://HOST:PORT; none: no e-mail",
       [](Config& c, const std::string& v) {
         if (v.rfind("smtp://", 0) != 0 && v.rfind("smtps://", 0) != 0) return std::string("expected smtp:// or smtps://");
         c.smtp.url = v;
         return std::string();
       }},
      {"--smtp-from", "HALVO_SMTP_FROM", "ADDRESS", "sender address of receipt e-mail (default receipts@localhost)",
       [](Config& c, const std::string& v) {
         if (v.find('@') == std::string::npos || v.find_first_of(" <>\r\n,;\"") != std::string::npos)
           return std::string("expected one address, such as receipts@example.com");
         c.smtp.from = v;
         return std::string();
       }},
      {"--smtp-user", "HALVO_SMTP_USER", "NAME", "user name at the SMTP relay",
       [](Config& c, const std::string& v) { c.smtp.user = v; return std::string(); }},
      {"--smtp-password", "HALVO_SMTP_PASSWORD", "TEXT", "password at the SMTP relay (prefer the variable: flags show in the process list)",
       [](Config& c, const std::string& v) { c.smtp.password = v; return std::string(); }},
      {"--smtp-tls", "HALVO_SMTP_TLS", "none|try|require", "STARTTLS on smtp:// (default try; smtps:// is always TLS)",
       [](Config& c, const std::string& v) {
         if (v != "none" && v != "try" && v != "require") return std::string("expected none, try or require");
         c.smtp.tls = v;
         return std::string();
       }},
      {"--smtp-retry-seconds", "HALVO_SMTP_RETRY_SECONDS", "N",
       "first wait before sending a mail again when the relay cannot take it; doubles up to an hour (default 30)",
       [](Config& c, const std::string& v) { return parse_int(v, 1, 3600, c.smtp.retry_seconds); }},
      {"--host-name", "HALVO_HOST_NAMES", "NAME",
       "a host name the service answers to besides numeric addresses, localhost and the names in --public-url and "
       "--allowed-origin (repeatable; comma list in the variable); requests for any other name are refused",
       [](Config& c, const std::string& v) {
         // Each item is lower-cased before the check, so "Shop.Example" is stored as
         // "shop.example". Only letters, digits, '.' and '-' are allowed. Empty items are skipped,
         // and a bad item stops the loop after earlier ones are stored.
         std::size_t start = 0;
         while (start <= v.size()) {
           auto comma = v.find(',', start);
           auto item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
           for (auto& ch : item) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
           if (!item.empty() && item.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") != std::string::npos)
             return "'" + item + "' is not a host name";
           if (!item.empty()) c.host_names.push_back(item);
           if (comma == std::string::npos) break;
           start = comma + 1;
         }
         return std::string();
       }},
      {"--max-connections", "HALVO_MAX_CONNECTIONS", "N",
       "open connections in all (default: 10000, or fewer when the descriptor limit is lower); at the cap the oldest idle "
       "one is closed for a new one",
       [](Config& c, const std::string& v) { return parse_int(v, 1, 10000000, c.max_connections); }},
      {"--max-connections-per-address", "HALVO_MAX_CONNECTIONS_PER_ADDRESS", "N",
       "open connections from one client address (an IPv6 /64) (default 256)",
       [](Config& c, const std::string& v) { return parse_int(v, 1, 10000000, c.max_connections_per_address); }},
      {"--upload-quota-mb", "HALVO_UPLOAD_QUOTA_MB", "MIB", "picture storage per business, in MiB (default 512)",
       [](Config& c, const std::string& v) { return parse_int(v, 1, 1000000, c.upload_quota_mb); }},
      {"--bodies-in-flight-mb", "HALVO_BODIES_IN_FLIGHT_MB", "MIB",
       "request bodies (uploads) being received at once, in MiB in all; more wait with 503 (default 64)",
       [](Config& c, const std::string& v) { return parse_int(v, 6, 1000000, c.bodies_in_flight_mb); }},
      {"--slow-body-seconds", "HALVO_SLOW_BODY_SECONDS", "S",
       "a request body may take this long, plus a second for every 4 KiB received; a slower one is cut off (default 10)",
       [](Config& c, const std::string& v) { return parse_int(v, 1, 3600, c.slow_body_seconds); }},
      {"--quiet", "HALVO_QUIET", "", "no access log",
       [](Config& c, const std::string& v) {
         // As a flag, --quiet takes no value, so v is empty and the log is off; "--quiet=0" passes
         // "0" and leaves it on. From the environment only "1" or "true" turn it on, because an
         // empty variable is never applied.
         c.quiet = v.empty() || v == "1" || v == "true";
         return std::string();
       }},
  };
  return opts;
}

}  // namespace

// Options without an argument name print the flag alone; each entry ends with its variable in
// brackets. --help is added by hand because it is not in the table.
std::string usage() {
  std::string out =
      "Usage: halvo-pos-server [options]\n"
      "       halvo-pos-server create-account --help\n\n"
      "The Halvo POS self-host service. Every option can also be given as the\n"
      "environment variable shown; a flag wins over its variable.\n\n";
  for (const auto& o : options()) {
    std::string left = std::string("  ") + o.flag + (o.arg[0] ? std::string(" ") + o.arg : "");
    out += left + "\n      " + o.help + "  [" + o.env + "]\n";
  }
  out += "  --help\n      this text\n";
  return out;
}

// Error messages name the variable or flag and end with a newline; --help returns the usage text
// with exit code 0 before any later flag is looked at.
ParseResult parse_config(int argc, char** argv, const std::string& default_client_dir) {
  ParseResult r;
  Config c;
  // Environment first, flags after, so flags win. A flag for a list option
  // replaces the environment's list rather than adding to it.
  for (const auto& o : options()) {
    // Unset and empty variables are both ignored, so an empty variable cannot override a default.
    if (const char* v = std::getenv(o.env); v && *v) {
      if (auto e = o.apply(c, v); !e.empty()) {
        r.message = std::string(o.env) + ": " + e + "\n";
        r.exit_code = 2;
        return r;
      }
    }
  }
  // These track whether a flag for each list option has been seen yet, so only the first one
  // clears the list the environment built.
  bool origins_from_flags = false, img_from_flags = false, hosts_from_flags = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      r.message = usage();
      r.exit_code = 0;
      return r;
    }
    std::string value;
    bool has_value = false;
    // "--flag=value" is split only for arguments starting with "--", so "-x=1" stays whole and is
    // reported as unknown. "--listen=" passes an empty value to apply, and a no-argument flag
    // given with '=' still passes its value, as in "--quiet=0".
    if (auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      has_value = true;
    }
    const Option* found = nullptr;
    // A linear scan of the table; flags are unique, so at most one entry matches.
    for (const auto& o : options())
      if (a == o.flag) found = &o;
    if (!found) {
      r.message = "unknown option " + a + "\n\n" + usage();
      r.exit_code = 2;
      return r;
    }
    // The next argument is taken as the value whatever it looks like, so "--listen --quiet" tries
    // "--quiet" as an address and fails there.
    if (found->arg[0] && !has_value) {
      if (i + 1 >= argc) {
        r.message = a + " needs a value\n";
        r.exit_code = 2;
        return r;
      }
      value = argv[++i];
    }
    // The clear happens before apply, so a first flag whose value is refused still exits with an
    // error rather than falling back to the environment's list.
    if (a == "--allowed-origin" && !origins_from_flags) {
      c.allowed_origins.clear();
      origins_from_flags = true;
    }
    if (a == "--host-name" && !hosts_from_flags) {
      c.host_names.clear();
      hosts_from_flags = true;
    }
    if (a == "--img-origin" && !img_from_flags) {
      c.img_origins.clear();
      img_from_flags = true;
    }
    if (auto e = found->apply(c, value); !e.empty()) {
      r.message = a + ": " + e + "\n";
      r.exit_code = 2;
      return r;
    }
  }
  // The default is used only when neither a flag nor a variable set client_dir and the directory
  // exists when parsing runs.
  if (c.client_dir.empty() && std::filesystem::is_directory(default_client_dir))
    c.client_dir = default_client_dir;
  // Only this path sets r.config; every early return leaves it unset and carries a message
  // instead.
  r.config = std::move(c);
  return r;
}

}  // namespace halvo_server
