/*
 * Answers the point-of-sale HTTP API and the live-event socket for a Service built over a Store, a
 * LiveHub, a token signer and a scheduler. handle applies the origin rules, answers preflights and
 * the public routes inline, and checks the bearer token for /pos, /business/me and /upload; those
 * requests then go to a bounded worker pool, where route_pos picks a handler by path segments and
 * method. Password and PIN hashing run on a separate, smaller HashPool, whose jobs reply through
 * the captured Respond, sometimes after a scheduler delay. Handlers read bodies through Body,
 * which throws ApiError on bad input; handle and the worker job both turn that into a JSON error,
 * and any other exception into a 500.
 */
#include "api.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "util.hpp"

namespace halvo_server {

using nlohmann::json;

// ---------------------------------------------------------------- hash pool

HashPool::HashPool(int workers, std::size_t max_queue) : max_queue_(max_queue) {
  // Each worker takes one job at a time. The lock is released before the job runs, so submit and
  // the other workers are not held up while it runs.
  for (int i = 0; i < workers; ++i)
    threads_.emplace_back([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lk(mu_);
          cv_.wait(lk, [this] { return stop_ || !jobs_.empty(); });
          // After stop_ is set, workers keep draining queued jobs and return only when the queue
          // is empty. The destructor's joins therefore wait for all accepted work to finish.
          if (jobs_.empty()) return;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        job();
      }
    });
}

HashPool::~HashPool() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

// Refuses instead of blocking once max_queue_ jobs are waiting; callers turn false into a 429 or
// 503. A job already taken by a worker no longer counts toward the limit.
bool HashPool::submit(std::function<void()> job) {
  {
    std::lock_guard lk(mu_);
    if (jobs_.size() >= max_queue_) return false;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

// ---------------------------------------------------------------- helpers

namespace {

// Thrown by handlers and the Body helpers. The catch in handle, or in the worker job, turns it
// into a JSON {message} answer with this status.
struct ApiError {
  int status;
  std::string message;
};

HttpResponse json_response(int status, const json& body) {
  HttpResponse r;
  r.status = status;
  // The replace handler substitutes invalid UTF-8 in stored text, so dump does not throw while
  // building an answer.
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

HttpResponse error_response(int status, const std::string& message) {
  return json_response(status, json{{"message", message}});
}

const std::vector<std::string>& profiles() {
  static const std::vector<std::string> v = {"retail", "restaurant", "quick_service"};
  return v;
}

const std::vector<std::string>& feature_keys() {
  static const std::vector<std::string> v = {"tables",    "kitchen_display", "modifiers", "combos",     "tips",
                                             "gift_cards", "customers",      "inventory", "cash_drawer"};
  return v;
}

// Default switches for a profile. Tables are on only for restaurant, the service features for
// restaurant and quick_service, and the last four for every profile; any other profile name gets
// the retail set.
json profile_features(const std::string& profile) {
  bool r = profile == "restaurant", q = profile == "quick_service";
  return json{{"tables", r},   {"kitchen_display", r || q}, {"modifiers", r || q}, {"combos", r || q},
              {"tips", r || q}, {"gift_cards", true},       {"customers", true},   {"inventory", true},
              {"cash_drawer", true}};
}

const std::vector<std::string>& themes() {
  static const std::vector<std::string> v = {"dark", "light", "midnight", "slate", "aurora"};
  return v;
}

const std::vector<std::string>& staff_roles() {
  static const std::vector<std::string> v = {"manager", "cashier", "server", "bartender", "kitchen"};
  return v;
}

bool one_of(const std::string& v, const std::vector<std::string>& list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// camelCase keys arrive as snake_case from the terminal, but accept both.
std::string snake(const std::string& key) {
  std::string out;
  for (char ch : key) {
    // Each capital letter becomes an underscore plus its lower case, so "kitchenDisplay" becomes
    // "kitchen_display". A key already in snake case passes through unchanged.
    if (ch >= 'A' && ch <= 'Z') {
      out.push_back('_');
      out.push_back(static_cast<char>(ch - 'A' + 'a'));
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Accepts an id as any JSON number kind or as a digit string. It returns nullopt for zero,
// negatives, fractions, other types and anything outside the range each branch allows.
std::optional<int64_t> positive_id(const json& v) {
  if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    return n > 0 ? std::optional(n) : std::nullopt;
  }
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    return n > 0 && n < (1ULL << 62) ? std::optional(static_cast<int64_t>(n)) : std::nullopt;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Floats must be whole, at least 1 and below 9e15, a range where a double holds every integer
    // exactly. For example, 3.0 gives 3 and 3.5 gives nullopt.
    if (std::isfinite(d) && d >= 1 && d < 9e15 && std::floor(d) == d) return static_cast<int64_t>(d);
    return std::nullopt;
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // At most 15 digits keeps stoll well inside int64, and the digit check means stoll never
    // throws. Leading zeros pass ("007" gives 7), but "+7" and " 7" are refused.
    if (s.empty() || s.size() > 15) return std::nullopt;
    for (char ch : s)
      if (ch < '0' || ch > '9') return std::nullopt;
    int64_t n = std::stoll(s);
    return n > 0 ? std::optional(n) : std::nullopt;
  }
  return std::nullopt;
}

// Path segments and query values always take the string branch: "12" gives 12, while "0", "-3" and
// "abc" give nullopt.
std::optional<int64_t> path_id(const std::string& segment) { return positive_id(json(segment)); }

// Body reading with 422s that name the field.
struct Body {
  json j;

  // A key that is present with a null value counts as absent, so optional fields may be sent as
  // null.
  bool has(const char* key) const { return j.contains(key) && !j[key].is_null(); }

  int64_t id(const char* key) const {
    if (!j.contains(key)) throw ApiError{422, std::string(key) + " is required."};
    auto v = positive_id(j[key]);
    if (!v) throw ApiError{422, std::string(key) + " must be a positive whole number."};
    return *v;
  }
  // Takes the first alias that is present and not null. A bad value in that alias throws; the
  // helper does not fall through to the next alias.
  std::optional<int64_t> id_any(std::initializer_list<const char*> keys) const {
    for (auto k : keys)
      if (has(k)) return id(k);
    return std::nullopt;
  }
  // The value is trimmed before the length check, so max_len counts bytes of the trimmed text.
  // Without required_nonblank, whitespace-only text comes back as an empty string rather than
  // nullopt.
  std::optional<std::string> text(const char* key, std::size_t max_len, bool required_nonblank = false) const {
    if (!has(key)) {
      if (required_nonblank) throw ApiError{422, std::string(key) + " is required."};
      return std::nullopt;
    }
    if (!j[key].is_string()) throw ApiError{422, std::string(key) + " must be text."};
    std::string v = trim(j[key].get<std::string>());
    if (v.size() > max_len) throw ApiError{422, std::string(key) + " is too long."};
    if (required_nonblank && v.empty()) throw ApiError{422, std::string(key) + " must not be blank."};
    return v;
  }
  std::optional<bool> boolean(const char* key) const {
    if (!has(key)) return std::nullopt;
    if (!j[key].is_boolean()) throw ApiError{422, std::string(key) + " must be true or false."};
    return j[key].get<bool>();
  }
  // Integer JSON values pass as numbers too, and both bounds are inclusive. For example, 100 is
  // accepted for a 0..100 range.
  std::optional<double> number(const char* key, double lo, double hi) const {
    if (!has(key)) return std::nullopt;
    if (!j[key].is_number()) throw ApiError{422, std::string(key) + " must be a number."};
    double d = j[key].get<double>();
    if (!std::isfinite(d) || d < lo || d > hi) {
      std::ostringstream os;
      os << key << " must be between " << lo << " and " << hi << ".";
      throw ApiError{422, os.str()};
    }
    return d;
  }
};

Body parse_body(const std::string& text) {
  // Parsing without exceptions yields a discarded value on malformed JSON, which is reported as a
  // 400.
  auto j = json::parse(text, nullptr, false);
  if (j.is_discarded()) throw ApiError{400, "The request body is not valid JSON."};
  if (!j.is_object()) throw ApiError{400, "The request body must be a JSON object."};
  return Body{std::move(j)};
}

std::string require_pin(const Body& b) {
  if (!b.has("pin")) throw ApiError{422, "pin is required."};
  std::string pin;
  // A PIN sent as a JSON number leaves pin empty and fails the 4-digit check, so a PIN such as
  // 0123 must arrive as text.
  if (b.j["pin"].is_string()) pin = trim(b.j["pin"].get<std::string>());
  bool ok = pin.size() == 4;
  for (char ch : pin) ok = ok && ch >= '0' && ch <= '9';
  if (!ok) throw ApiError{422, "The PIN must be exactly 4 digits."};
  return pin;
}

json location_json(const Location& l) {
  return json{{"id", l.id},         {"location_id", l.id},     {"name", l.name},
              {"address", l.address}, {"phone", l.phone},        {"is_active", l.is_active},
              {"created_at", iso_time(l.created_at)}};
}

json terminal_json(const Terminal& t) {
  return json{{"id", t.id},
              {"terminal_id", t.id},
              {"name", t.name},
              {"branch_id", t.location_id},
              {"location_id", t.location_id},
              {"device_id", t.device_id ? json(*t.device_id) : json(nullptr)},
              {"type", t.type},
              {"is_active", t.is_active},
              {"last_seen_at", t.last_seen_at ? json(iso_time(t.last_seen_at)) : json(nullptr)},
              {"created_at", iso_time(t.created_at)}};
}

// The hash itself is never sent; has_pin only tells whether one is stored.
json pos_user_json(const PosUser& u) {
  return json{{"id", u.id},
              {"pos_user_id", u.id},
              {"user_id", u.user_id},
              {"location_id", u.location_id},
              {"name", u.name},
              {"role", u.role},
              {"is_active", u.is_active},
              {"max_discount_pct", u.max_discount_pct},
              {"can_void", u.can_void},
              {"can_refund", u.can_refund},
              {"can_open_drawer", u.can_open_drawer},
              {"can_apply_discount", u.can_apply_discount},
              {"has_pin", !u.pin_hash.empty()}};
}

// An empty category is shown as "Other" and an empty image as null; menu_list_body applies the
// same rules.
json menu_item_json(const MenuItem& m) {
  auto opt = [](const std::optional<double>& v) { return v ? json(*v) : json(nullptr); };
  auto text_or_null = [](const std::string& v) { return v.empty() ? json(nullptr) : json(v); };
  return json{{"id", m.id},
              {"name", m.name},
              {"price", m.price},
              {"category", m.category.empty() ? json("Other") : json(m.category)},
              {"image", text_or_null(m.image)},
              {"available", m.available},
              {"sku", m.sku},
              {"stock", opt(m.stock)},
              {"description", m.description},
              {"tax_rate", opt(m.tax_rate)},
              {"barcode", m.barcode}};
}

// The menu list is the largest answer the terminals load; writing it directly
// avoids building a document tree of some 500 nodes per request. It must stay
// identical in meaning to menu_item_json.
void append_string(std::string& out, std::string_view v) {
  out.push_back('"');
  for (unsigned char ch : v) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", ch);
          out += buf;
        } else {
          out.push_back(static_cast<char>(ch));
        }
    }
  }
  out.push_back('"');
}

void append_number(std::string& out, double d) {
  // Infinity and NaN are written as null, which is also how nlohmann dumps them.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[32];
  // to_chars without a format writes the shortest text that reads back as the same double; 32
  // bytes hold any such result.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

std::string menu_list_body(const std::vector<MenuItem>& items) {
  std::string out;
  out.reserve(64 + items.size() * 320);
  out += "{\"items\":[";
  bool first = true;
  for (const auto& m : items) {
    if (!first) out.push_back(',');
    first = false;
    // Same fields and null rules as menu_item_json, so both answers parse to the same values.
    out += "{\"id\":" + std::to_string(m.id) + ",\"name\":";
    append_string(out, m.name);
    out += ",\"price\":";
    append_number(out, m.price);
    out += ",\"category\":";
    append_string(out, m.category.empty() ? "Other" : m.category);
    out += ",\"image\":";
    if (m.image.empty()) out += "null";
    else append_string(out, m.image);
    out += m.available ? ",\"available\":true" : ",\"available\":false";
    out += ",\"sku\":";
    append_string(out, m.sku);
    out += ",\"stock\":";
    if (m.stock) append_number(out, *m.stock);
    else out += "null";
    out += ",\"description\":";
    append_string(out, m.description);
    out += ",\"tax_rate\":";
    if (m.tax_rate) append_number(out, *m.tax_rate);
    else out += "null";
    out += ",\"barcode\":";
    append_string(out, m.barcode);
    out.push_back('}');
  }
  out += "]}";
  return out;
}

json settings_json(const PosSettings& s) {
  json features = profile_features(s.business_profile);
  // Stored switches override the profile defaults key by key. Unknown keys, non-boolean values,
  // and unparsable or empty stored text all leave the defaults in place.
  auto stored = json::parse(s.features_json.empty() ? "{}" : s.features_json, nullptr, false);
  if (stored.is_object())
    for (const auto& k : feature_keys())
      if (stored.contains(k) && stored[k].is_boolean()) features[k] = stored[k];
  return json{{"settings",
               {{"business_profile", s.business_profile},
                {"theme", s.theme},
                {"features", features},
                {"receipt_footer", s.receipt_footer}}}};
}

std::string content_type_for(const std::filesystem::path& p) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},          {".png", "image/png"},
      {".jpg", "image/jpeg"},                 {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},              {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},                   {".woff", "font/woff"},
      {".woff2", "font/woff2"},               {".mp4", "video/mp4"},
      {".webp", "image/webp"},                {".txt", "text/plain; charset=utf-8"},
      {".gif", "image/gif"},                  {".avif", "image/avif"},
      {".map", "application/json"},           {".webmanifest", "application/manifest+json"}};
  // The extension is compared in lower case, so .PNG is served as image/png. A missing or unknown
  // extension is served as application/octet-stream.
  auto it = types.find(to_lower(p.extension().string()));
  return it == types.end() ? "application/octet-stream" : it->second;
}

// For these paths the origin check applies, and an unknown path gets a JSON 404 instead of the
// client files.
bool is_api_path(const std::string& path) {
  for (const char* prefix : {"/pos/", "/business/", "/auth/", "/upload"})
    if (path.rfind(prefix, 0) == 0) return true;
  return path == "/pos" || path == "/business" || path == "/runtime-config" || path == "/signin" || path == "/health";
}

// A page served by this service under whatever address the browser used
// (its own LAN address, say) is not a foreign origin.
bool same_origin(const HttpRequest& req, const std::string& origin) {
  std::string host = req.header("host");
  // Compares Origin with this request's Host header under either scheme. An absent Host never
  // matches.
  return !host.empty() && (origin == "http://" + host || origin == "https://" + host);
}

// The origin part (scheme://authority) of an absolute URL, or "" when it has none.
std::string origin_of(const std::string& url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return {};
  auto rest = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, rest);
}

}  // namespace

// ---------------------------------------------------------------- service

struct Service::Ctx {
  // A reference to the caller's request. The worker job captures a copy of the request rather than
  // this reference.
  const HttpRequest& req;
  Respond respond;
  std::vector<std::string> segments;  // path split on '/'
  TokenClaims who;
  void reply(HttpResponse r) { respond(std::move(r)); }
  void ok(const json& body, int status = 200) { respond(json_response(status, body)); }
};

// hash_pool_ holds at most 64 waiting jobs and work_pool_ at most 4096.
Service::Service(Config config, Store& store, LiveHub& hub, const TokenSigner& signer, Scheduler& scheduler)
    : config_(std::move(config)),
      store_(store),
      hub_(hub),
      signer_(signer),
      scheduler_(scheduler),
      hash_pool_(config_.hash_workers, 64),
      work_pool_(config_.workers, 4096) {
  // Unknown e-mails still cost one verification, so timing does not tell
  // which addresses have accounts.
  dummy_hash_ = hash_secret(base64url_encode(random_bytes(16)), config_.hash_cost);
  // The form's answer redirects to an allowed origin (the desktop hand-over);
  // form-action also governs that redirect, so those origins are listed.
  signin_policy_ = "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'";
  // Each allowed origin is appended as another form-action source.
  for (const auto& o : config_.allowed_origins) signin_policy_ += " " + o;
  signin_policy_ += "; frame-ancestors 'none'; base-uri 'none'";
  std::string img = "'self' asset: data: blob:";
  for (const auto& o : config_.img_origins) img += " " + o;
  // Pages may connect to any https or wss address and to loopback addresses on any port.
  page_policy_ = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src " + img +
                 "; font-src 'self' data:; connect-src 'self' https: wss: http://127.0.0.1:* ws://127.0.0.1:* "
                 "http://localhost:* ws://localhost:*; frame-src 'none'; object-src 'none'; base-uri 'self'";
}

bool Service::origin_allowed(const std::string& origin) const {
  return std::find(config_.allowed_origins.begin(), config_.allowed_origins.end(), origin) !=
         config_.allowed_origins.end();
}

void Service::access_log(const std::string& method, const std::string& path, int status, double millis) {
  if (config_.quiet) return;
  // Path only: queries can carry tokens (the live-event socket) and bodies
  // carry passwords and PINs, so neither is ever written.
  std::string safe;
  // Control bytes and DEL become '?', so a path cannot start new lines in the log.
  for (char ch : path) safe.push_back(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f ? '?' : ch);
  char line[64];
  std::snprintf(line, sizeof line, " %d %.1fms\n", status, millis);
  // The lock keeps lines written by concurrent workers whole.
  std::lock_guard lk(log_mu_);
  std::cout << method << ' ' << safe << line << std::flush;
}

namespace {
// Every answer to an allowed origin names it, and only it.
Respond with_origin(const std::string& origin, bool allowed, Respond respond_raw) {
  // Vary: Origin goes on every answer, allowed or not, because the headers differ per origin.
  return [respond_raw = std::move(respond_raw), allowed, origin](HttpResponse r) {
    if (allowed) {
      r.headers.emplace_back("Access-Control-Allow-Origin", origin);
      r.headers.emplace_back("Access-Control-Allow-Credentials", "true");
    }
    r.headers.emplace_back("Vary", "Origin");
    respond_raw(std::move(r));
  };
}
}  // namespace

void Service::too_large(const HttpRequest& req, Respond respond) {
  std::string origin = req.header("origin");
  // Same origin rule as handle, so an allowed page can read the 413.
  bool allowed = !origin.empty() && (origin_allowed(origin) || same_origin(req, origin));
  with_origin(origin, allowed, std::move(respond))(
      error_response(413, req.path == "/upload" ? "The image is larger than 5 MiB." : "The request is too large."));
}

void Service::handle(const HttpRequest& req, Respond respond_raw) {
  std::string origin = req.header("origin");
  bool has_origin = !origin.empty();
  // A request with no Origin header is never marked allowed and gets no CORS headers, but it is
  // not refused for that.
  bool allowed = has_origin && (origin_allowed(origin) || same_origin(req, origin));
  Respond respond = with_origin(origin, allowed, std::move(respond_raw));

  if (req.method == "OPTIONS") {
    // Preflights from unlisted origins get a 403; allowed ones get a 204 with no content type.
    if (!allowed) return respond(error_response(403, "This origin is not allowed."));
    HttpResponse r;
    r.status = 204;
    r.content_type.clear();
    r.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    r.headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type, Accept, Accept-Language");
    r.headers.emplace_back("Access-Control-Max-Age", "600");
    return respond(std::move(r));
  }

  // A browser page from elsewhere must not drive the API (the request would
  // still run even though the page never sees the answer).
  // Stored images are public like the pictures on any page, so another
  // origin may show them too.
  bool public_read = req.path == "/runtime-config" || (req.path == "/upload" && (req.method == "GET" || req.method == "HEAD"));
  // Requests without an Origin header pass this check. So do reads of /runtime-config and of
  // stored images from any origin.
  if (has_origin && !allowed && is_api_path(req.path) && !public_read)
    return respond(error_response(403, "This origin is not allowed."));

  Ctx c{req, respond, {}, {}};
  std::stringstream ss(req.path);
  std::string seg;
  // Empty pieces from leading, doubled or trailing slashes are dropped, so "/pos//users/" gives
  // {pos, users}.
  while (std::getline(ss, seg, '/'))
    if (!seg.empty()) c.segments.push_back(seg);

  try {
    const auto& p = req.path;
    if (p == "/runtime-config" && req.method == "GET") {
      const auto& base = config_.public_url;
      std::string ws = base.rfind("https://", 0) == 0 ? "wss://" + base.substr(8) : "ws://" + base.substr(7);
      return c.ok(json{{"urls",
                        {{"api", base + "/"},
                         {"auth", base + "/signin"},
                         {"upload", base + "/upload"},
                         {"ws", ws + "/pos/ws"}}},
                       {"server", {{"name", "halvo-pos-server"}, {"version", "0.1.0"}}}});
    }
    if (p == "/health") return c.ok(json{{"ok", true}});
    if (p == "/signin") {
      if (req.method == "GET") {
        // A missing query parameter becomes an empty string.
        auto r = [&](const char* k) {
          auto it = req.query.find(k);
          return it == req.query.end() ? std::string() : it->second;
        };
        HttpResponse page;
        page.content_type = "text/html; charset=utf-8";
        page.body = signin_page("", "", r("redirect"), r("return_to"));
        page.headers.emplace_back("Content-Security-Policy", signin_policy_);
        page.headers.emplace_back("Cache-Control", "no-store");
        // Not "no-referrer": browsers then post the form with Origin "null",
        // which the origin check refuses. The address (with return_to) still
        // never leaves this origin.
        page.headers.emplace_back("Referrer-Policy", "same-origin");
        return c.reply(std::move(page));
      }
      // Any method other than GET or POST on /signin gets a 405.
      if (req.method == "POST") return sign_in_form(c);
      return c.reply(error_response(405, "Method not allowed."));
    }
    if (p == "/auth/login" && req.method == "POST") return sign_in_json(c);

    bool upload = p == "/upload";
    if (upload && (req.method == "GET" || req.method == "HEAD")) return get_image(c);
    if (upload && req.method != "POST") return c.reply(error_response(405, "Method not allowed."));
    // Both /pos alone and anything under /pos/ need a token.
    bool pos = c.segments.size() >= 1 && c.segments[0] == "pos";
    bool me = p == "/business/me";
    if (pos || me || upload) {
      std::string auth = req.header("authorization");
      std::optional<TokenClaims> claims;
      // The scheme is matched case-insensitively, and something must follow "Bearer "; the token
      // is trimmed before verification.
      if (auth.size() > 7 && to_lower(auth.substr(0, 7)) == "bearer ")
        claims = signer_.verify(trim(auth.substr(7)), now_seconds());
      if (!claims) return c.reply(error_response(401, "Your session has expired. Please sign in again."));
      // Storage calls block (a commit waits for the disk), so they run on the
      // worker threads and the network threads stay free.
      auto job = [this, req_copy = req, respond, segments = std::move(c.segments), who = *claims, me, upload]() mutable {
        // The job owns copies of the request, the segments and the claims, because handle returns
        // before the job runs.
        Ctx w{req_copy, respond, std::move(segments), who};
        try {
          if (upload) return upload_image(w);
          if (!me) return route_pos(w);
          if (req_copy.method != "GET") return w.reply(error_response(405, "Method not allowed."));
          business_me(w);
        } catch (const ApiError& e) {
          w.reply(error_response(e.status, e.message));
        } catch (const std::exception& e) {
          std::cerr << "error: " << req_copy.method << ' ' << req_copy.path << ": " << e.what() << std::endl;
          w.reply(error_response(500, "Something went wrong on the server."));
        }
      };
      // A full queue gets a 503 at once; otherwise the job sends the answer itself later.
      if (!work_pool_.submit(std::move(job))) return c.reply(error_response(503, "The server is busy. Please try again in a moment."));
      return;
    }
    // Files under /files/ and /images/ need no token.
    if (p.rfind("/files/", 0) == 0 || p.rfind("/images/", 0) == 0) return serve_data_file(c);
    if (is_api_path(p)) return c.reply(error_response(404, "Not found."));
    // Anything else is a client file, and only GET and HEAD are served.
    if (req.method != "GET" && req.method != "HEAD") return c.reply(error_response(405, "Method not allowed."));
    return serve_static(c);
  } catch (const ApiError& e) {
    return c.reply(error_response(e.status, e.message));
  } catch (const std::exception& e) {
    std::cerr << "error: " << req.method << ' ' << req.path << ": " << e.what() << std::endl;
    return c.reply(error_response(500, "Something went wrong on the server."));
  }
}

void Service::route_pos(Ctx& c) {
  const auto& s = c.segments;
  const auto& m = c.req.method;
  auto is = [&](std::initializer_list<const char*> parts) {
    if (s.size() != parts.size()) return false;
    std::size_t i = 0;
    for (auto part : parts) {
      if (std::string(part) != "*" && s[i] != part) return false;
      ++i;
    }
    return true;
  };
  auto method_not_allowed = [&] { c.reply(error_response(405, "Method not allowed.")); };

  if (is({"pos", "settings"})) {
    if (m == "GET") return get_settings(c);
    if (m == "PUT") return put_settings(c);
    return method_not_allowed();
  }
  if (is({"pos", "locations"})) {
    if (m == "GET") return list_locations(c, false);
    if (m == "POST") return create_location(c);
    return method_not_allowed();
  }
  if (is({"pos", "locations", "*"})) {
    if (m != "PUT") return method_not_allowed();
    auto id = path_id(s[2]);
    if (!id) throw ApiError{404, "Location not found."};
    return update_location(c, *id);
  }
  if (is({"pos", "access", "my-locations"}) && m == "GET") return list_locations(c, true);
  if (is({"pos", "access", "location-roster"}) && m == "GET") return roster(c);
  if (is({"pos", "terminals"})) {
    if (m == "GET") return list_terminals(c);
    if (m == "POST") return save_terminal(c, std::nullopt);
    return method_not_allowed();
  }
  if (is({"pos", "terminals", "heartbeat"})) {
    if (m == "POST") return heartbeat(c);
    return method_not_allowed();
  }
  if (is({"pos", "terminals", "*"})) {
    if (m != "PUT") return method_not_allowed();
    auto id = path_id(s[2]);
    if (!id) throw ApiError{404, "Terminal not found."};
    return save_terminal(c, *id);
  }
  if (is({"pos", "users"})) {
    if (m == "GET") return list_users(c);
    if (m == "POST") return create_user(c);
    return method_not_allowed();
  }
  if (is({"pos", "access", "assign"}) && m == "POST") return assign_member(c);
  if (is({"pos", "users", "update"}) && (m == "PATCH" || m == "PUT" || m == "POST")) return update_user(c);
  if (is({"pos", "users", "deactivate"}) && (m == "PATCH" || m == "PUT" || m == "POST")) return deactivate_user(c);
  if (is({"pos", "users", "verify-pin"}) && m == "POST") return verify_pin(c);
  if (is({"pos", "users", "set-pin"}) && m == "POST") return set_pin(c);
  if (is({"pos", "menu-items"}) && m == "GET") return list_menu(c);
  if (is({"pos", "menu-items", "*"})) {
    if (m != "PUT" && m != "PATCH") return method_not_allowed();
    auto id = path_id(s[2]);
    if (!id) throw ApiError{404, "Menu item not found."};
    return update_menu_item(c, *id);
  }
  c.reply(error_response(404, "This operation is not available on this server."));
}

// ---------------------------------------------------------------- sign-in

std::chrono::milliseconds Service::sign_in_delay(const std::string& key) {
  // Failure counts are shared by all network threads, hence the lock.
  std::lock_guard lk(failures_mu_);
  auto it = sign_in_failures_.find(key);
  if (it == sign_in_failures_.end()) return std::chrono::milliseconds(0);
  // A record older than 15 minutes is dropped and adds no delay.
  if (now_seconds() - it->second.last > 15 * 60) {
    sign_in_failures_.erase(it);
    return std::chrono::milliseconds(0);
  }
  // The count is capped at 6. One failure gives 250 ms, two give 500 ms, and six or more give 250
  // << 5 = 8000 ms.
  int n = std::min(it->second.count, 6);
  return std::chrono::milliseconds(n == 0 ? 0 : 250 << (n - 1));  // 250 ms doubling to 8 s
}

void Service::note_sign_in(const std::string& key, bool ok) {
  std::lock_guard lk(failures_mu_);
  if (ok) {
    // A success erases the key's record entirely.
    sign_in_failures_.erase(key);
    return;
  }
  // When clearing, every key loses its count, not only old ones.
  if (sign_in_failures_.size() > 100000) sign_in_failures_.clear();  // bound memory under a flood
  auto& f = sign_in_failures_[key];
  f.count++;
  f.last = now_seconds();
}

namespace {
struct SignInResult {
  bool ok = false;
  std::string token;
  TokenClaims claims;
  Account account;
};
}  // namespace

void Service::sign_in_form(Ctx& c) {
  auto form = parse_form(c.req.body);
  std::string email = trim(form["email"]), password = form["password"], redirect = form["redirect"],
              return_to = trim(form["return_to"]);
  // Rebuilds the sign-in page with the form's redirect and return_to kept, so a retry keeps the
  // hand-over target.
  auto page = [this, redirect, return_to](int status, const std::string& message, const std::string& email) {
    HttpResponse r;
    r.status = status;
    r.content_type = "text/html; charset=utf-8";
    r.body = signin_page(message, email, redirect, return_to);
    r.headers.emplace_back("Content-Security-Policy", signin_policy_);
    r.headers.emplace_back("Cache-Control", "no-store");
    r.headers.emplace_back("Referrer-Policy", "same-origin");
    return r;
  };
  // The hand-over target must be one of the allowed origins, exactly, with at
  // most a path after it; anything else would hand the token to a stranger.
  if (!return_to.empty()) {
    std::string o = origin_of(return_to);
    std::string rest = o.empty() ? "" : return_to.substr(o.size());
    bool ok = !o.empty() && origin_allowed(o) && (rest.empty() || rest[0] == '/') &&
              rest.find_first_of("#\\ \t\r\n") == std::string::npos;
    if (!ok) return c.reply(page(400, "This sign-in link is not valid for this server.", email));
  }
  if (email.empty() || password.empty()) return c.reply(page(422, "Enter your email and password.", email));

  // Delays are kept per lower-cased address and per peer, and the longer of the two applies.
  std::string key = "email:" + to_lower(email);
  std::string peer_key = "peer:" + c.req.peer;
  auto delay = std::max(sign_in_delay(key), sign_in_delay(peer_key));
  auto respond = c.respond;
  int64_t ttl = config_.token_ttl_seconds;
  std::string public_url = config_.public_url;
  bool secure = public_url.rfind("https://", 0) == 0;
  auto finish = [this, respond, page, email, key, peer_key, return_to, ttl, secure](SignInResult r) {
    // The outcome is recorded only when the job finishes. Attempts queued at the same moment all
    // see the earlier count.
    note_sign_in(key, r.ok);
    note_sign_in(peer_key, r.ok);
    if (!r.ok) return respond(page(401, "Wrong email or password.", email));
    HttpResponse res;
    res.status = 303;
    res.content_type = "text/plain";
    res.headers.emplace_back("Cache-Control", "no-store");
    res.headers.emplace_back("Referrer-Policy", "no-referrer");
    if (!return_to.empty()) {
      // A fragment never reaches a server or its logs.
      res.headers.emplace_back("Location", return_to + "#token=" + r.token);
    } else {
      // Readable by the page (the terminal reads document.cookie); Expires
      // in the HTTP date form.
      std::time_t t = static_cast<std::time_t>(r.claims.expires_at);
      std::tm tm{};
      gmtime_r(&t, &tm);
      char date[64];
      // Expires uses the fixed GMT layout of an HTTP date, built from the token's expiry time.
      std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
      std::string cookie = "token=" + r.token + "; Path=/; SameSite=Lax; Max-Age=" + std::to_string(ttl) + "; Expires=" + date;
      if (secure) cookie += "; Secure";
      res.headers.emplace_back("Set-Cookie", cookie);
      res.headers.emplace_back("Location", "/");
    }
    respond(std::move(res));
  };

  auto job = [this, email, password, finish, delay] {
    SignInResult r;
    try {
      auto acc = store_.account_by_email(email);
      // An unknown account, or one without a password, is still verified against dummy_hash_, so
      // every attempt costs one hash; the result is then ignored.
      bool ok = verify_secret(password, acc && !acc->password_hash.empty() ? acc->password_hash : dummy_hash_);
      if (acc && ok && !acc->password_hash.empty()) {
        r.ok = true;
        r.account = *acc;
        r.claims = {acc->id, acc->business_id, acc->role, now_seconds(), now_seconds() + config_.token_ttl_seconds};
        r.token = signer_.sign(r.claims);
      }
    } catch (const std::exception& e) {
      std::cerr << "error: sign-in: " << e.what() << std::endl;
    }
    // A success answers at once. A failure waits out the delay on the scheduler, so it does not
    // hold a hash worker.
    if (r.ok || delay.count() == 0) return finish(std::move(r));
    scheduler_.after(delay, [finish, r = std::move(r)] { finish(r); });
  };
  // With the queue full the answer is an immediate 429 page, and the attempt is not counted.
  if (!hash_pool_.submit(job)) return c.reply(page(429, "The server is busy. Please try again in a moment.", email));
}

// Same flow as the form, with JSON in and out. The password is not trimmed, and a server error
// counts as a failure and is delayed like one.
void Service::sign_in_json(Ctx& c) {
  Body b = parse_body(c.req.body);
  auto email = b.text("email", 320, true);
  if (!b.has("password") || !b.j["password"].is_string()) throw ApiError{422, "password is required."};
  std::string password = b.j["password"].get<std::string>();
  std::string key = "email:" + to_lower(*email);
  std::string peer_key = "peer:" + c.req.peer;
  auto delay = std::max(sign_in_delay(key), sign_in_delay(peer_key));
  auto respond = c.respond;
  auto job = [this, email = *email, password, respond, key, peer_key, delay] {
    json body;
    int status = 401;
    try {
      auto acc = store_.account_by_email(email);
      bool ok = verify_secret(password, acc && !acc->password_hash.empty() ? acc->password_hash : dummy_hash_);
      if (acc && ok && !acc->password_hash.empty()) {
        TokenClaims cl{acc->id, acc->business_id, acc->role, now_seconds(), now_seconds() + config_.token_ttl_seconds};
        status = 200;
        body = json{{"token", signer_.sign(cl)},
                    {"expires_at", iso_time(cl.expires_at)},
                    {"user", {{"id", acc->id}, {"email", acc->email}, {"name", acc->name}, {"role", acc->role}}}};
      } else {
        body = json{{"message", "Wrong email or password."}};
      }
    } catch (const std::exception& e) {
      std::cerr << "error: sign-in: " << e.what() << std::endl;
      status = 500;
      body = json{{"message", "Something went wrong on the server."}};
    }
    note_sign_in(key, status == 200);
    note_sign_in(peer_key, status == 200);
    auto res = json_response(status, body);
    // res is captured by value, so the delayed reply still has its answer after this job ends.
    if (status == 200 || delay.count() == 0) return respond(std::move(res));
    scheduler_.after(delay, [respond, res] { respond(res); });
  };
  // Thrown on the network thread and caught by handle, which answers 429.
  if (!hash_pool_.submit(job)) throw ApiError{429, "The server is busy. Please try again in a moment."};
}

void Service::business_me(Ctx& c) {
  auto acc = store_.account(c.who.user_id);
  auto biz = store_.business(c.who.business_id);
  // The token's user must still exist and belong to the token's business. Otherwise the session is
  // treated as expired.
  if (!acc || !biz || acc->business_id != biz->id)
    throw ApiError{401, "Your session has expired. Please sign in again."};
  json user = {{"id", acc->id},   {"user_id", acc->id},          {"email", acc->email},
               {"name", acc->name}, {"role", acc->role},         {"business_id", biz->id}};
  json business = {{"id", biz->id},
                   {"name", biz->name},
                   {"site_name", biz->name},
                   {"address", biz->address},
                   {"contact_phone", biz->phone},
                   {"currency", biz->currency},
                   {"timezone", biz->timezone},
                   {"logo_url", biz->logo_url.empty() ? json(nullptr) : json(biz->logo_url)},
                   {"owner_user_id", biz->owner_user_id}};
  c.ok(json{{"user", user},
            {"business", business},
            {"role", acc->role},
            {"user_id", std::to_string(acc->id)},
            {"owner_user_id", biz->owner_user_id},
            {"live_topic", LiveHub::owner_topic(biz->owner_user_id)}});
}

// ---------------------------------------------------------------- settings

void Service::get_settings(Ctx& c) { c.ok(settings_json(store_.settings(c.who.business_id))); }

void Service::put_settings(Ctx& c) {
  Body b = parse_body(c.req.body);
  // Starts from the stored settings, so fields left out of the body keep their values.
  PosSettings cur = store_.settings(c.who.business_id);
  json features = json::parse(cur.features_json.empty() ? "{}" : cur.features_json, nullptr, false);
  // Stored switches that do not parse as an object are replaced by an empty one.
  if (!features.is_object()) features = json::object();
  if (auto p = b.text("business_profile", 32)) {
    if (!one_of(*p, profiles())) throw ApiError{422, "business_profile must be retail, restaurant or quick_service."};
    // A new profile brings its own switches; given switches go over them.
    if (*p != cur.business_profile) features = json::object();
    cur.business_profile = *p;
  }
  if (auto t = b.text("theme", 32)) {
    if (!one_of(*t, themes())) throw ApiError{422, "theme must be one of dark, light, midnight, slate, aurora."};
    cur.theme = *t;
  }
  if (b.has("features")) {
    if (!b.j["features"].is_object()) throw ApiError{422, "features must be an object of switches."};
    for (const auto& [k, v] : b.j["features"].items()) {
      std::string key = snake(k);
      // Unknown switch names are skipped silently, but a known one with a non-boolean value fails
      // the whole request before anything is saved.
      if (!one_of(key, feature_keys())) continue;
      if (!v.is_boolean()) throw ApiError{422, "features." + key + " must be true or false."};
      features[key] = v;
    }
  }
  if (auto f = b.text("receipt_footer", 500)) cur.receipt_footer = *f;
  // Only explicitly set switches are stored; settings_json fills the rest from the profile.
  cur.features_json = features.dump();
  store_.put_settings(c.who.business_id, cur);
  c.ok(settings_json(cur));
}

// ---------------------------------------------------------------- locations

bool Service::location_visible(const TokenClaims& who, int64_t location_id) {
  // The location must belong to the token's business. Owners and admins then see every location,
  // and others only those in their access list.
  auto loc = store_.location(who.business_id, location_id);
  if (!loc) return false;
  if (who.role == "owner" || who.role == "admin") return true;
  for (const auto& a : store_.access_of(who.user_id))
    if (a.location_id == location_id) return true;
  return false;
}

void Service::list_locations(Ctx& c, bool mine) {
  bool manager = c.who.role == "owner" || c.who.role == "admin";
  auto access = store_.access_of(c.who.user_id);
  json out = json::array();
  for (const auto& l : store_.locations(c.who.business_id)) {
    auto a = std::find_if(access.begin(), access.end(), [&](const auto& x) { return x.location_id == l.id; });
    // Others see only locations in their access list; mine adds the caller's rights there, all
    // true for owners and admins.
    if (!manager && a == access.end()) continue;
    json j = location_json(l);
    if (mine) {
      j["role"] = c.who.role;
      j["can_manage_pos_users"] = manager || (a != access.end() && a->can_manage_pos_users);
      j["can_manage_terminals"] = manager || (a != access.end() && a->can_manage_terminals);
      j["can_view_reports"] = manager || (a != access.end() && a->can_view_reports);
    }
    out.push_back(std::move(j));
  }
  c.ok(json{{"locations", out}});
}

void Service::create_location(Ctx& c) {
  if (c.who.role != "owner" && c.who.role != "admin")
    throw ApiError{403, "Only the business owner or an admin can add locations."};
  Body b = parse_body(c.req.body);
  Location l;
  l.business_id = c.who.business_id;
  // name is required and must not be blank. Address and phone default to empty text, and is_active
  // defaults to true.
  l.name = *b.text("name", 120, true);
  l.address = b.text("address", 300).value_or("");
  l.phone = b.text("phone", 40).value_or("");
  l.is_active = b.boolean("is_active").value_or(true);
  l = store_.create_location(l);
  c.ok(location_json(l), 201);
}

void Service::update_location(Ctx& c, int64_t id) {
  // Existence is checked before the role. A caller without rights gets a 404 for an unknown id and
  // a 403 for a known one.
  auto l = store_.location(c.who.business_id, id);
  if (!l) throw ApiError{404, "Location not found."};
  if (c.who.role != "owner" && c.who.role != "admin")
    throw ApiError{403, "Only the business owner or an admin can change locations."};
  Body b = parse_body(c.req.body);
  if (auto v = b.text("name", 120)) {
    if (v->empty()) throw ApiError{422, "name must not be blank."};
    l->name = *v;
  }
  if (auto v = b.text("address", 300)) l->address = *v;
  if (auto v = b.text("phone", 40)) l->phone = *v;
  if (auto v = b.boolean("is_active")) l->is_active = *v;
  store_.update_location(*l);
  c.ok(location_json(*l));
}

// ---------------------------------------------------------------- terminals

void Service::list_terminals(Ctx& c) {
  std::optional<int64_t> only;
  // Both names are read, and location_id, read second, wins when both are given. An empty value
  // means no filter.
  for (const char* k : {"branch_id", "location_id"})
    if (auto it = c.req.query.find(k); it != c.req.query.end() && !it->second.empty()) {
      only = path_id(it->second);
      if (!only) throw ApiError{422, std::string(k) + " must be a positive whole number."};
    }
  bool manager = c.who.role == "owner" || c.who.role == "admin";
  auto access = store_.access_of(c.who.user_id);
  json out = json::array();
  for (const auto& t : store_.terminals(c.who.business_id)) {
    if (only && t.location_id != *only) continue;
    if (!manager && std::none_of(access.begin(), access.end(), [&](const auto& a) { return a.location_id == t.location_id; }))
      continue;
    out.push_back(terminal_json(t));
  }
  c.ok(json{{"terminals", out}});
}

// Creates a terminal when id is empty, otherwise loads it and patches it. A terminal at a location
// the caller cannot see is reported as not found.
void Service::save_terminal(Ctx& c, std::optional<int64_t> id) {
  Body b = parse_body(c.req.body);
  Terminal t;
  if (id) {
    auto cur = store_.terminal(c.who.business_id, *id);
    if (!cur || !location_visible(c.who, cur->location_id)) throw ApiError{404, "Terminal not found."};
    t = *cur;
  }
  t.business_id = c.who.business_id;
  // Any of four spellings moves the terminal; on create, one of them is required.
  if (auto loc = b.id_any({"branch_id", "location_id", "branchId", "locationId"})) {
    if (!location_visible(c.who, *loc)) throw ApiError{404, "Location not found."};
    t.location_id = *loc;
  } else if (!id) {
    throw ApiError{422, "branch_id is required."};
  }
  // The name is required on create only; on update it may be left out but not blanked.
  if (auto n = b.text("name", 120, !id)) {
    if (n->empty()) throw ApiError{422, "name must not be blank."};
    t.name = *n;
  }
  // A given device_id replaces the stored one, trimmed and possibly empty; null counts as absent
  // and keeps it.
  if (b.has("device_id")) t.device_id = *b.text("device_id", 200);
  if (auto v = b.boolean("is_active")) t.is_active = *v;
  if (auto v = b.text("type", 32)) {
    if (v->empty()) throw ApiError{422, "type must not be blank."};
    t.type = *v;
  }
  if (id) {
    store_.update_terminal(t);
    return c.ok(terminal_json(t));
  }
  c.ok(terminal_json(store_.create_terminal(t)), 201);
}

void Service::heartbeat(Ctx& c) {
  Body b = parse_body(c.req.body);
  int64_t id = b.id("terminal_id");
  auto t = store_.terminal(c.who.business_id, id);
  if (!t || !location_visible(c.who, t->location_id)) throw ApiError{404, "Terminal not found."};
  int64_t now = now_seconds();
  // Stores the server's clock, not anything the terminal sent.
  store_.heartbeat(c.who.business_id, id, now);
  c.ok(json{{"ok", true}, {"terminal_id", id}, {"last_seen_at", iso_time(now)}, {"server_time", iso_time(now)}});
}

// ---------------------------------------------------------------- staff

namespace {
// Returns 0 when the value is missing or empty and not required. 0 is never a valid id, so callers
// test it as "no filter".
int64_t query_location(const HttpRequest& req, bool required) {
  auto it = req.query.find("location_id");
  if (it == req.query.end() || it->second.empty()) {
    if (required) throw ApiError{422, "location_id is required."};
    return 0;
  }
  auto id = path_id(it->second);
  if (!id) throw ApiError{422, "location_id must be a positive whole number."};
  return *id;
}

json employee_json(const PosUser& u) {
  return json{{"user_id", u.user_id},
              {"pos_user_id", u.id},
              {"location_id", u.location_id},
              {"display_name", u.name},
              {"name", u.name},
              {"role", u.role},
              {"can_void", u.can_void},
              {"can_refund", u.can_refund},
              {"can_open_drawer", u.can_open_drawer},
              {"can_apply_discount", u.can_apply_discount},
              {"max_discount_pct", u.max_discount_pct}};
}
}  // namespace

void Service::roster(Ctx& c) {
  int64_t loc = query_location(c.req, true);
  if (!location_visible(c.who, loc)) throw ApiError{404, "Location not found."};
  json out = json::array();
  for (const auto& e : store_.roster(c.who.business_id, loc)) {
    if (!e.is_active) continue;
    // Inactive entries are dropped. Manager status comes from the POS role when the person has a
    // POS user, and otherwise from the account role.
    bool manager = e.pos_user_id ? e.pos_role == "manager" : (e.account_role == "owner" || e.account_role == "admin");
    out.push_back(json{{"user_id", e.user_id},
                       {"name", e.name},
                       {"has_pin", e.has_pin},
                       {"is_manager", manager},
                       {"pos_role", e.pos_role},
                       {"pos_user_id", e.pos_user_id ? json(e.pos_user_id) : json(nullptr)},
                       {"role", e.account_role}});
  }
  c.ok(json{{"roster", out}});
}

void Service::list_users(Ctx& c) {
  int64_t loc = query_location(c.req, false);
  if (loc && !location_visible(c.who, loc)) throw ApiError{404, "Location not found."};
  json out = json::array();
  // With no location given, the store's list for the whole business is filtered by visibility one
  // by one.
  for (const auto& u : store_.pos_users(c.who.business_id, loc ? std::optional(loc) : std::nullopt)) {
    if (!loc && !location_visible(c.who, u.location_id)) continue;
    out.push_back(pos_user_json(u));
  }
  c.ok(json{{"users", out}});
}

// Plain fields are applied and saved at once when no pin is given. With a pin, the hash and the
// save both happen on the hash pool and the answer comes from there; a new PIN also clears the
// failure count and any lock.
void Service::update_user(Ctx& c) {
  Body b = parse_body(c.req.body);
  int64_t id = b.id("id");
  auto u = store_.pos_user(c.who.business_id, id);
  if (!u || !location_visible(c.who, u->location_id)) throw ApiError{404, "Staff member not found."};
  if (auto v = b.text("name", 120)) {
    if (v->empty()) throw ApiError{422, "name must not be blank."};
    u->name = *v;
  }
  if (auto v = b.text("role", 32)) {
    if (!one_of(*v, staff_roles())) throw ApiError{422, "role must be one of manager, cashier, server, bartender, kitchen."};
    u->role = *v;
  }
  if (auto v = b.boolean("is_active")) u->is_active = *v;
  if (auto v = b.number("max_discount_pct", 0, 100)) u->max_discount_pct = *v;
  if (auto v = b.boolean("can_void")) u->can_void = *v;
  if (auto v = b.boolean("can_refund")) u->can_refund = *v;
  if (auto v = b.boolean("can_open_drawer")) u->can_open_drawer = *v;
  if (auto v = b.boolean("can_apply_discount")) u->can_apply_discount = *v;
  if (!b.has("pin")) {
    store_.update_pos_user(*u);
    return c.ok(pos_user_json(*u));
  }
  std::string pin = require_pin(b);
  auto respond = c.respond;
  auto user = *u;
  bool queued = hash_pool_.submit([this, respond, user, pin]() mutable {
    try {
      user.pin_hash = hash_secret(pin, config_.hash_cost);
      user.failed_pins = 0;
      user.locked_until = 0;
      store_.update_pos_user(user);
      respond(json_response(200, pos_user_json(user)));
    } catch (const std::exception& e) {
      std::cerr << "error: update staff: " << e.what() << std::endl;
      respond(error_response(500, "Something went wrong on the server."));
    }
  });
  // A full hash queue rejects the request before any change is saved.
  if (!queued) throw ApiError{429, "The server is busy. Please try again in a moment."};
}

void Service::deactivate_user(Ctx& c) {
  Body b = parse_body(c.req.body);
  int64_t id = b.id("id");
  auto u = store_.pos_user(c.who.business_id, id);
  if (!u || !location_visible(c.who, u->location_id)) throw ApiError{404, "Staff member not found."};
  // Deactivation keeps the record and its PIN; verify_pin refuses inactive staff.
  u->is_active = false;
  store_.update_pos_user(*u);
  c.ok(pos_user_json(*u));
}

void Service::create_user(Ctx& c) {
  // Every check that can reject the request runs before the first store write, so a validation
  // error leaves nothing stored.
  if (c.who.role != "owner" && c.who.role != "admin")
    throw ApiError{403, "Only the business owner or an admin can add staff."};
  Body b = parse_body(c.req.body);
  int64_t loc = b.id("location_id");
  if (!location_visible(c.who, loc)) throw ApiError{404, "Location not found."};
  PosUser u;
  u.business_id = c.who.business_id;
  u.location_id = loc;
  u.name = *b.text("name", 120, true);
  u.role = b.text("role", 32).value_or("cashier");
  if (!one_of(u.role, staff_roles())) throw ApiError{422, "role must be one of manager, cashier, server, bartender, kitchen."};
  u.is_active = b.boolean("is_active").value_or(true);
  u.max_discount_pct = b.number("max_discount_pct", 0, 100).value_or(0);
  u.can_void = b.boolean("can_void").value_or(false);
  u.can_refund = b.boolean("can_refund").value_or(false);
  u.can_open_drawer = b.boolean("can_open_drawer").value_or(false);
  u.can_apply_discount = b.boolean("can_apply_discount").value_or(false);
  std::optional<std::string> pin;
  if (b.has("pin")) pin = require_pin(b);
  // Staff get a member account of their own that cannot sign in to the
  // platform; they sign in at the till with their PIN.
  Account a;
  a.business_id = c.who.business_id;
  a.name = u.name;
  a.role = "member";
  a = store_.create_account(a);
  // The new account gets access to its location with all three management switches off.
  store_.assign(a.id, LocationAccess{loc, false, false, false});
  u.user_id = a.id;
  u = store_.create_pos_user(u);
  if (!pin) return c.ok(pos_user_json(u), 201);
  auto respond = c.respond;
  bool queued = hash_pool_.submit([=, this]() mutable {
    try {
      store_.set_first_pin(u.business_id, u.id, hash_secret(*pin, config_.hash_cost));
      // Marks has_pin true in the answer without sending the hash.
      u.pin_hash = "set";
      respond(json_response(201, pos_user_json(u)));
    } catch (const std::exception& e) {
      std::cerr << "error: add staff: " << e.what() << std::endl;
      respond(error_response(500, "Something went wrong on the server."));
    }
  });
  if (!queued) throw ApiError{429, "The server is busy. Please try again in a moment."};
}

void Service::assign_member(Ctx& c) {
  if (c.who.role != "owner" && c.who.role != "admin")
    throw ApiError{403, "Only the business owner or an admin can assign people to locations."};
  Body b = parse_body(c.req.body);
  auto user_id = b.id_any({"user_id", "userId"});
  if (!user_id) throw ApiError{422, "user_id is required."};
  int64_t loc = b.id("location_id");
  auto acc = store_.account(*user_id);
  // The person must belong to the caller's business. Switches left out are stored as false.
  if (!acc || acc->business_id != c.who.business_id) throw ApiError{404, "Person not found."};
  if (!location_visible(c.who, loc)) throw ApiError{404, "Location not found."};
  LocationAccess a{loc, b.boolean("can_manage_pos_users").value_or(false), b.boolean("can_manage_terminals").value_or(false),
                   b.boolean("can_view_reports").value_or(false)};
  store_.assign(*user_id, a);
  c.ok(json{{"ok", true},
            {"user_id", *user_id},
            {"location_id", loc},
            {"can_manage_pos_users", a.can_manage_pos_users},
            {"can_manage_terminals", a.can_manage_terminals},
            {"can_view_reports", a.can_view_reports}});
}

void Service::verify_pin(Ctx& c) {
  Body b = parse_body(c.req.body);
  int64_t loc = b.id("location_id");
  int64_t user_id = b.id("user_id");
  std::string pin = require_pin(b);
  if (!location_visible(c.who, loc)) throw ApiError{404, "Location not found."};
  auto u = store_.pos_user_at(c.who.business_id, user_id, loc);
  // An unknown person, or one without a PIN, is a 409; an inactive one a 403.
  if (!u || u->pin_hash.empty()) throw ApiError{409, "No PIN is set up for this person at this location yet."};
  if (!u->is_active) throw ApiError{403, "This staff member has been deactivated."};
  auto locked_message = [](int64_t until) {
    // Rounds the remaining seconds up to whole minutes, at least 1. For example, 61 s gives 2
    // minutes and 5 s gives 1 minute.
    int64_t minutes = std::max<int64_t>(1, (until - now_seconds() + 59) / 60);
    return "Too many incorrect PINs. Try again in " + std::to_string(minutes) + (minutes == 1 ? " minute." : " minutes.");
  };
  // A locked person is refused before any hashing is queued.
  if (u->locked_until > now_seconds()) throw ApiError{429, locked_message(u->locked_until)};

  auto respond = c.respond;
  int64_t business_id = c.who.business_id, pos_id = u->id;
  bool queued = hash_pool_.submit([=, this] {
    try {
      // Read again: guesses queued before a lock took effect must not run.
      auto cur = store_.pos_user(business_id, pos_id);
      if (!cur || cur->pin_hash.empty() || !cur->is_active)
        return respond(error_response(409, "No PIN is set up for this person at this location yet."));
      if (cur->locked_until > now_seconds()) return respond(error_response(429, locked_message(cur->locked_until)));
      if (verify_secret(pin, cur->pin_hash)) {
        store_.clear_pin_failures(cur->id);
        return respond(json_response(200, employee_json(*cur)));
      }
      int64_t until = now_seconds() + config_.pin_lock_seconds;
      // When add_pin_failure reports true, the lock message with the new until is sent at once.
      if (store_.add_pin_failure(cur->id, config_.pin_max_failures, until))
        return respond(error_response(429, locked_message(until)));
      // Slow down the next guess a little more with every miss.
      auto delay = std::chrono::milliseconds(400 * std::min(cur->failed_pins + 1, 5));
      scheduler_.after(delay, [respond] { respond(error_response(403, "Incorrect PIN")); });
    } catch (const std::exception& e) {
      std::cerr << "error: verify PIN: " << e.what() << std::endl;
      respond(error_response(500, "Something went wrong on the server."));
    }
  });
  if (!queued) throw ApiError{429, "The server is busy. Please try again in a moment."};
}

void Service::set_pin(Ctx& c) {
  Body b = parse_body(c.req.body);
  int64_t loc = b.id("location_id");
  int64_t user_id = b.id("user_id");
  std::string pin = require_pin(b);
  std::string name = b.text("name", 120).value_or("");
  if (!location_visible(c.who, loc)) throw ApiError{404, "Location not found."};
  const RosterEntry* person = nullptr;
  auto roster = store_.roster(c.who.business_id, loc);
  // The roster is searched by user_id; the last match wins.
  for (const auto& e : roster)
    if (e.user_id == user_id) person = &e;
  if (!person || !person->is_active) throw ApiError{404, "Staff member not found."};
  // Only a first PIN can be set here; changing one is a manager's reset on
  // the staff screen, or anyone at the till could take over a manager's PIN.
  if (person->has_pin) throw ApiError{409, "A PIN is already set for this person. A manager can reset it."};
  PosUser u;
  if (person->pos_user_id) {
    u = *store_.pos_user(c.who.business_id, person->pos_user_id);
  } else {
    bool manager = person->account_role == "owner" || person->account_role == "admin";
    u.business_id = c.who.business_id;
    u.user_id = user_id;
    u.location_id = loc;
    u.name = name.empty() ? person->name : name;
    u.role = manager ? "manager" : "cashier";
    // Owners and admins get a manager POS user with all four rights; everyone else a cashier with
    // none.
    u.can_void = u.can_refund = u.can_open_drawer = u.can_apply_discount = manager;
    u = store_.create_pos_user(u);
  }
  auto respond = c.respond;
  int64_t business_id = c.who.business_id;
  bool queued = hash_pool_.submit([=, this]() mutable {
    try {
      // false means a PIN was stored after the roster check, so the answer is the same 409.
      if (!store_.set_first_pin(business_id, u.id, hash_secret(pin, config_.hash_cost)))
        return respond(error_response(409, "A PIN is already set for this person. A manager can reset it."));
      u.pin_hash = "set";
      respond(json_response(200, json{{"ok", true}, {"user", pos_user_json(u)}}));
    } catch (const std::exception& e) {
      std::cerr << "error: set PIN: " << e.what() << std::endl;
      respond(error_response(500, "Something went wrong on the server."));
    }
  });
  if (!queued) throw ApiError{429, "The server is busy. Please try again in a moment."};
}

// ---------------------------------------------------------------- menu

void Service::list_menu(Ctx& c) {
  HttpResponse r;
  // The body is written directly by menu_list_body; the content type stays at the HttpResponse
  // default.
  r.body = menu_list_body(store_.menu_items(c.who.business_id));
  r.headers.emplace_back("Cache-Control", "no-store");
  c.reply(std::move(r));
}

void Service::update_menu_item(Ctx& c, int64_t id) {
  Body b = parse_body(c.req.body);
  auto m = store_.menu_item(c.who.business_id, id);
  if (!m) throw ApiError{404, "Menu item not found."};
  const std::optional<double> before = m->stock;
  if (auto v = b.number("price", 0, 1e9)) m->price = *v;
  if (b.j.contains("stock")) m->stock = b.number("stock", -1e9, 1e9);  // null clears it
  if (auto v = b.boolean("available")) m->available = *v;
  if (auto v = b.text("name", 200)) {
    if (v->empty()) throw ApiError{422, "name must not be blank."};
    m->name = *v;
  }
  if (auto v = b.text("category", 100)) m->category = *v;
  if (auto v = b.text("sku", 100)) m->sku = *v;
  if (auto v = b.text("barcode", 100)) m->barcode = *v;
  if (auto v = b.text("description", 2000)) m->description = *v;
  // A tax_rate sent as null clears it; otherwise it must be between 0 and 100.
  if (b.j.contains("tax_rate")) m->tax_rate = b.number("tax_rate", 0, 100);
  store_.update_menu_item(*m);
  // Stock crossing into low or out publishes an alert to the business's terminals.
  constexpr double kLowStock = 5;
  // Alerts fire only when stock is set and has changed. For example, 8 → 3 publishes low, 3 → 2
  // publishes nothing, 2 → 0 publishes out, and unset → 0 publishes out.
  if (m->stock && (!before || *before != *m->stock)) {
    auto biz = store_.business(c.who.business_id);
    json fields = {{"product_id", m->id}, {"product_name", m->name}, {"current_qty", *m->stock}, {"threshold", kLowStock}};
    if (biz && *m->stock <= 0 && (!before || *before > 0))
      hub_.publish(LiveHub::owner_topic(biz->owner_user_id), "pos:stock:out", fields);
    else if (biz && *m->stock > 0 && *m->stock <= kLowStock && (!before || *before > kLowStock))
      hub_.publish(LiveHub::owner_topic(biz->owner_user_id), "pos:stock:low", fields);
  }
  c.ok(menu_item_json(*m));
}

// ---------------------------------------------------------------- static files

void Service::serve_static(Ctx& c) {
  namespace fs = std::filesystem;
  HttpResponse r;
  if (config_.client_dir.empty()) {
    r.status = 404;
    r.content_type = "text/html; charset=utf-8";
    r.body = "<!doctype html><title>Halvo POS</title><p>This server has no client build to serve. "
             "Start it with --client-dir, or <a href=\"/signin\">sign in</a>.</p>";
    return c.reply(std::move(r));
  }
  std::string path = c.req.path;
  // A trailing slash is trimmed, so "/app/" looks up "app".
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  // No climbing out of the client directory, and no hidden files.
  for (const auto& seg : c.segments)
    if (seg == ".." || seg[0] == '.' || seg.find('\\') != std::string::npos || seg.find('\0') != std::string::npos)
      path = "/";
  // A suspicious segment has already reset path to "/", so such a request gets the root
  // index.html.
  fs::path root = config_.client_dir;
  // Candidates in order: the exact file, the name plus .html, a directory's index.html, and then
  // the root index.html. So any unknown path gets the root page.
  std::vector<fs::path> candidates = {root / path.substr(1), root / (path.substr(1) + ".html"),
                                      root / path.substr(1) / "index.html", root / "index.html"};
  if (path == "/") candidates = {root / "index.html"};
  for (const auto& p : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) continue;
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    r.body = ss.str();
    r.content_type = content_type_for(p);
    // HTML pages carry the page policy and are revalidated; files under /assets/ are cached for a
    // year.
    if (r.content_type.rfind("text/html", 0) == 0) {
      r.headers.emplace_back("Content-Security-Policy", page_policy_);
      r.headers.emplace_back("Cache-Control", "no-cache");
    } else if (c.req.path.rfind("/assets/", 0) == 0) {
      r.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
    } else {
      r.headers.emplace_back("Cache-Control", "no-cache");
    }
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return c.reply(std::move(r));
  }
  c.reply(error_response(404, "Not found."));
}

// ---------------------------------------------------------------- images

namespace {

// A stored picture must not run script, even when opened as a page of this
// origin (an SVG can carry script).
constexpr const char* kImagePolicy = "default-src 'none'; style-src 'unsafe-inline'; sandbox";

bool etag_matches(const std::string& if_none_match, const std::string& etag) {
  // "*" matches anything; otherwise the header matches when it contains the tag anywhere in its
  // text.
  return trim(if_none_match) == "*" || if_none_match.find(etag) != std::string::npos;
}

}  // namespace

void Service::get_image(Ctx& c) {
  const auto& q = c.req.query;
  // Fetching other sites' addresses for anyone who asks would make this an
  // open proxy; a terminal shows foreign pictures itself or not at all.
  if (q.contains("url")) throw ApiError{404, "This server does not fetch images from other addresses."};
  std::optional<std::string> id;
  // The id is passed through canonical_uuid; an absent or invalid one gives a 404.
  if (auto it = q.find("id"); it != q.end()) id = canonical_uuid(it->second);
  if (!id) throw ApiError{404, "Image not found."};
  auto job = [this, respond = c.respond, id = *id, if_none_match = c.req.header("if-none-match")] {
    try {
      auto img = store_.image(id);
      if (!img) return respond(error_response(404, "Image not found."));
      HttpResponse r;
      // The tag is the image id, which the year-long immutable caching treats as never changing.
      std::string etag = "\"" + id + "\"";
      r.headers = {{"Cache-Control", "public, max-age=31536000, immutable"},
                   {"ETag", etag},
                   {"X-Content-Type-Options", "nosniff"}};
      if (img->content_type == "image/svg+xml") r.headers.emplace_back("Content-Security-Policy", kImagePolicy);
      if (etag_matches(if_none_match, etag)) {
        // A 304 keeps the cache headers but has no body and no content type.
        r.status = 304;
        r.content_type.clear();
        return respond(std::move(r));
      }
      r.content_type = img->content_type;
      r.body = std::move(img->bytes);
      respond(std::move(r));
    } catch (const std::exception& e) {
      std::cerr << "error: GET /upload: " << e.what() << std::endl;
      respond(error_response(500, "Something went wrong on the server."));
    }
  };
  if (!work_pool_.submit(std::move(job))) throw ApiError{503, "The server is busy. Please try again in a moment."};
}

void Service::upload_image(Ctx& c) {
  if (c.who.role != "owner" && c.who.role != "admin" && c.who.role != "member")
    throw ApiError{403, "Only people of the business can upload images."};
  static const std::vector<std::string> types = {"image/png", "image/jpeg", "image/webp", "image/gif", "image/svg+xml"};
  std::string type = c.req.header("content-type");
  // Parameters after ';' are dropped and the rest is lower-cased, so "image/PNG; x=1" gives
  // "image/png".
  type = to_lower(trim(type.substr(0, type.find(';'))));
  if (!one_of(type, types)) throw ApiError{415, "Upload a PNG, JPEG, WebP, GIF or SVG image."};
  if (c.req.body.empty()) throw ApiError{422, "The image is empty."};
  if (c.req.body.size() > kMaxUploadBytes) throw ApiError{413, "The image is larger than 5 MiB."};
  StoredImage img;
  img.business_id = c.who.business_id;
  img.content_type = type;
  img.bytes = c.req.body;
  img = store_.save_image(std::move(img));
  // The returned URL points at get_image, which needs no token.
  c.ok(json{{"id", img.id}, {"url", config_.public_url + "/upload?id=" + img.id}}, 201);
}

// Pictures an operator puts in DATA_DIR/files or DATA_DIR/images, addressed
// by the terminal as files/... and images/...
void Service::serve_data_file(Ctx& c) {
  if (c.req.method != "GET" && c.req.method != "HEAD") return c.reply(error_response(405, "Method not allowed."));
  std::string rel;
  // Segment 0 is "files" or "images" and picks the directory; the rest form a relative path. Any
  // segment starting with '.', such as "..", or containing a backslash or NUL gives a 404.
  for (std::size_t i = 1; i < c.segments.size(); ++i) {
    const auto& seg = c.segments[i];
    if (seg[0] == '.' || seg.find_first_of(std::string_view("\\\0", 2)) != std::string::npos)
      return c.reply(error_response(404, "Not found."));
    rel += (i > 1 ? "/" : "") + seg;
  }
  if (rel.empty()) return c.reply(error_response(404, "Not found."));
  auto job = [this, respond = c.respond, dir = c.segments[0], rel, if_none_match = c.req.header("if-none-match")] {
    namespace fs = std::filesystem;
    try {
      std::error_code ec;
      // weakly_canonical resolves symbolic links and ".." in the parts that exist, so the prefix
      // test below sees the real target.
      fs::path root = fs::weakly_canonical(fs::path(config_.data_dir) / dir, ec);
      fs::path file = ec ? fs::path() : fs::weakly_canonical(root / rel, ec);
      // Symbolic links are followed, but only to somewhere inside the directory.
      bool inside = !ec && std::mismatch(root.begin(), root.end(), file.begin(), file.end()).first == root.end();
      // inside holds when every component of root is also a leading component of file.
      if (!inside || !fs::is_regular_file(file, ec)) return respond(error_response(404, "Not found."));
      auto size = fs::file_size(file, ec);
      auto mtime = fs::last_write_time(file, ec).time_since_epoch().count();
      // The tag is built from the size and modification time, so a changed file gets a new tag.
      std::string etag = "\"" + std::to_string(size) + "-" + std::to_string(mtime) + "\"";
      HttpResponse r;
      r.headers = {{"Cache-Control", "no-cache"},
                   {"ETag", etag},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Content-Security-Policy", kImagePolicy}};
      if (etag_matches(if_none_match, etag)) {
        r.status = 304;
        r.content_type.clear();
        return respond(std::move(r));
      }
      std::ifstream in(file, std::ios::binary);
      r.body.assign(std::istreambuf_iterator<char>(in), {});
      // A read error after the file was opened gives a 404 rather than a partial body.
      if (!in.good() && !in.eof()) return respond(error_response(404, "Not found."));
      r.content_type = content_type_for(file);
      respond(std::move(r));
    } catch (const std::exception& e) {
      std::cerr << "error: GET /" << dir << "/: " << e.what() << std::endl;
      respond(error_response(500, "Something went wrong on the server."));
    }
  };
  if (!work_pool_.submit(std::move(job))) c.reply(error_response(503, "The server is busy. Please try again in a moment."));
}

// ---------------------------------------------------------------- live events

Service::WsAccess Service::ws_authorize(const HttpRequest& req) {
  WsAccess a;
  std::string origin = req.header("origin");
  // Same origin rule as handle: a missing Origin passes, and any other must be listed or match the
  // Host.
  if (!origin.empty() && !origin_allowed(origin) && !same_origin(req, origin)) {
    a.status = 403;
    a.message = "This origin is not allowed.";
    return a;
  }
  auto it = req.query.find("token");
  std::optional<TokenClaims> claims;
  // The token comes from the query, not from an Authorization header.
  if (it != req.query.end()) claims = signer_.verify(it->second, now_seconds());
  if (!claims) {
    a.status = 401;
    a.message = "Your session has expired. Please sign in again.";
    return a;
  }
  // The business must still exist; its owner's topic is the only one this connection may use.
  auto biz = store_.business(claims->business_id);
  if (!biz) {
    a.status = 401;
    a.message = "Your session has expired. Please sign in again.";
    return a;
  }
  a.ok = true;
  a.status = 101;
  a.claims = *claims;
  a.owner_topic = LiveHub::owner_topic(biz->owner_user_id);
  return a;
}

std::optional<std::string> Service::ws_message(uint64_t conn, const WsAccess& who, const std::string& text) {
  // Returns the text to send back, or nullopt for no reply. Malformed messages and successful
  // (un)subscribes get silence, ping gets pong, and foreign topics get an error that lists them.
  // Allowed topics in the same message still take effect.
  auto j = json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("op") || !j["op"].is_string()) return std::nullopt;
  const auto op = j["op"].get<std::string>();
  if (op == "ping") return json{{"op", "pong"}}.dump();
  if (op != "subscribe" && op != "unsubscribe") return std::nullopt;
  if (!j.contains("topics") || !j["topics"].is_array()) return std::nullopt;
  json refused = json::array();
  for (const auto& t : j["topics"]) {
    if (!t.is_string()) continue;
    const auto& topic = t.get_ref<const std::string&>();
    // A connection may only listen to its own business.
    if (topic != who.owner_topic) {
      refused.push_back(topic);
      continue;
    }
    if (op == "subscribe") hub_.subscribe(conn, topic);
    else hub_.unsubscribe(conn, topic);
  }
  if (!refused.empty()) return json{{"op", "error"}, {"message", "Topic not allowed."}, {"topics", refused}}.dump();
  return std::nullopt;
}

}  // namespace halvo_server
