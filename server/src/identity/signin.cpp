#include "identity/signin.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iostream>

#include "common/base64.hpp"
#include "common/hash.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "common/url.hpp"
#include "http/body.hpp"
#include "http/json.hpp"

namespace halvo_server {

using http::Access;
using http::Call;
using http::error_response;
using http::json;
using http::Response;
using http::Route;
using http::Run;

namespace {

// The origin part (scheme://authority) of an absolute URL, or "" when it has none.
std::string origin_of(const std::string& url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return {};
  auto rest = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, rest);
}

const char* const kExpired = "Your session has expired. Please sign in again.";

// How long a device stays known without signing in again.
constexpr int64_t kDeviceSeconds = 180 * 86400;
constexpr const char* kDeviceCookie = "halvo_device";

// A device token as presented: anything not shaped like one we issue is
// ignored, so no stranger's string reaches storage.
std::string device_token(std::string v) {
  v = trim(v);
  if (v.size() != 43) return {};
  for (char ch : v)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_') return {};
  return v;
}

std::string cookie_value(const std::string& header, const std::string& name) {
  for (std::size_t at = 0; at < header.size();) {
    auto end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string part = trim(header.substr(at, end - at));
    if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=')
      return part.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

std::string http_date(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return date;
}

}  // namespace

SignIn::SignIn(SignInOptions options, AccountStore& accounts, const TokenSigner& signer, http::WorkPool& hashing,
               http::Scheduler& scheduler)
    : opts_(std::move(options)),
      accounts_(accounts),
      signer_(signer),
      hashing_(hashing),
      scheduler_(scheduler),
      by_address_(10, std::chrono::seconds(6)),
      by_account_(10, std::chrono::seconds(30)),
      by_device_(10, std::chrono::seconds(30)) {
  // Unknown e-mails still cost one verification, so timing does not tell
  // which addresses have accounts.
  dummy_hash_ = hash_secret(base64url_encode(random_bytes(16)), opts_.hash_cost);
  // The form's answer redirects to an allowed origin (the desktop hand-over);
  // form-action also governs that redirect, so those origins are listed.
  policy_ = "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'";
  for (const auto& o : opts_.allowed_origins) policy_ += " " + o;
  policy_ += "; frame-ancestors 'none'; base-uri 'none'";
}

std::vector<Route> SignIn::routes() {
  return {
      {"GET", "/signin", Access::anyone(), [this](Call& c) { page(c); }, Run::inline_},
      {"POST", "/signin", Access::anyone(), [this](Call& c) { form(c); }, Run::inline_},
      {"POST", "/auth/login", Access::anyone(), [this](Call& c) { json_login(c); }, Run::inline_},
  };
}

Expected<TokenClaims> SignIn::verify(const std::string& token) const {
  auto claims = signer_.verify(token, now_seconds());
  if (!claims) return fail(Fault::unauthenticated, kExpired);
  return *claims;
}

namespace {
std::optional<std::string> bearer(const http::Request& req) {
  std::string auth = req.header("authorization");
  if (auth.size() <= 7 || to_lower(auth.substr(0, 7)) != "bearer ") return std::nullopt;
  return trim(auth.substr(7));
}
}  // namespace

Expected<http::Caller> SignIn::authenticate(const http::Request& req) const {
  auto token = bearer(req);
  if (!token) return fail(Fault::unauthenticated, kExpired);
  return authenticate_token(*token);
}

Expected<void> SignIn::check_signature(const http::Request& req) const {
  auto token = bearer(req);
  if (!token || !verify(*token)) return fail(Fault::unauthenticated, kExpired);
  return {};
}

Expected<http::Caller> SignIn::authenticate_token(const std::string& token) const {
  TRY(claims, verify(token));
  http::Caller who{claims.user_id, claims.business_id, http::Role::member, claims.role, claims.expires_at, sha256_hex(token)};
  auto acc = valid_account(who);
  // The account's role now, not when the token was issued.
  auto role = acc ? http::role_from(acc->role) : std::nullopt;
  if (!role) return fail(Fault::unauthenticated, kExpired);
  who.role = *role;
  who.role_text = acc->role;
  return who;
}

std::optional<Account> SignIn::valid_account(const http::Caller& who) const {
  if (who.expires_at <= now_seconds()) return std::nullopt;
  auto acc = accounts_.account(who.user_id);
  if (!acc || !acc->is_active || acc->business_id != who.business_id) return std::nullopt;
  if (accounts_.token_revoked(who.token_key)) return std::nullopt;
  return acc;
}

bool SignIn::still_valid(const http::Caller& who) const { return valid_account(who).has_value(); }

bool SignIn::origin_allowed(const std::string& origin) const {
  return std::find(opts_.allowed_origins.begin(), opts_.allowed_origins.end(), origin) != opts_.allowed_origins.end();
}

// Attempts are counted per address and per account, and refused before any
// hashing once either has used its share, whatever address they come from.
// A device that has signed in to the account before has a budget of its own
// instead, and its hash goes ahead of the queue: a guessing flood cannot lock
// the owner's till out, and a stolen device token adds no more guesses than
// the account's own budget.
std::optional<std::pair<int, std::string>> SignIn::admit_attempt(Attempt& a) {
  auto refuse = [](long seconds) {
    return std::pair(429, "Too many sign-in attempts. Try again in " + std::to_string(seconds) +
                              (seconds == 1 ? " second." : " seconds."));
  };
  if (!a.device.empty()) {
    auto acc = accounts_.account_by_email(a.email);
    auto known = accounts_.device_accounts(sha256_hex(a.device));
    a.known_device = acc && std::find(known.begin(), known.end(), acc->id) != known.end();
  }
  if (a.known_device) {
    std::string dev = "device:" + sha256_hex(a.device);
    if (!by_device_.take(dev)) return refuse(by_device_.retry_after(dev));
    return std::nullopt;
  }
  std::string addr = "peer:" + a.peer, acct = "email:" + to_lower(a.email);
  if (!by_address_.take(addr)) return refuse(by_address_.retry_after(addr));
  if (!by_account_.take(acct)) {
    by_address_.give_back(addr);
    return refuse(by_account_.retry_after(acct));
  }
  return std::nullopt;
}

bool SignIn::queue_hash(const Attempt& a, std::function<void()> job) {
  return a.known_device ? hashing_.submit_first(std::move(job)) : hashing_.submit(std::move(job));
}

void SignIn::settle_attempt(const Attempt& a, bool ok) {
  if (!ok) return;
  if (a.known_device) return by_device_.give_back("device:" + sha256_hex(a.device));
  by_address_.give_back("peer:" + a.peer);
  by_account_.give_back("email:" + to_lower(a.email));
}

std::string SignIn::remember_device(const Attempt& a, int64_t account_id) {
  std::string device = a.device;
  if (device.empty() || (!a.known_device && accounts_.device_accounts(sha256_hex(device)).empty()))
    device = base64url_encode(random_bytes(32));
  accounts_.add_device(sha256_hex(device), account_id, now_seconds() + kDeviceSeconds);
  return device;
}

void SignIn::page(Call& c) {
  Response page;
  page.content_type = "text/html; charset=utf-8";
  page.body = signin_page("", "", c.req.query_value("redirect"), c.req.query_value("return_to"));
  page.headers.emplace_back("Content-Security-Policy", policy_);
  page.headers.emplace_back("Cache-Control", "no-store");
  // Not "no-referrer": browsers then post the form with Origin "null",
  // which the origin check refuses. The address (with return_to) still
  // never leaves this origin.
  page.headers.emplace_back("Referrer-Policy", "same-origin");
  c.reply(std::move(page));
}

namespace {
struct SignInResult {
  bool ok = false;
  std::string token, device;
  TokenClaims claims;
};
}  // namespace

void SignIn::form(Call& c) {
  auto form = parse_form(c.req.body);
  std::string email = trim(form["email"]), password = form["password"], redirect = form["redirect"],
              return_to = trim(form["return_to"]);
  auto page = [policy = policy_, redirect, return_to](int status, const std::string& message, const std::string& email) {
    Response r;
    r.status = status;
    r.content_type = "text/html; charset=utf-8";
    r.body = signin_page(message, email, redirect, return_to);
    r.headers.emplace_back("Content-Security-Policy", policy);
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

  Attempt attempt{c.req.peer, email, device_token(cookie_value(c.req.header("cookie"), kDeviceCookie))};
  if (auto refused = admit_attempt(attempt)) return c.reply(page(refused->first, refused->second, email));
  auto respond = c.respond;
  int64_t ttl = opts_.token_ttl_seconds;
  std::string secure = opts_.public_url.rfind("https://", 0) == 0 ? "; Secure" : "";
  auto finish = [this, respond, page, attempt, return_to, ttl, secure](SignInResult r) {
    settle_attempt(attempt, r.ok);
    if (!r.ok) return respond(page(401, "Wrong email or password.", attempt.email));
    Response res;
    res.status = 303;
    res.content_type = "text/plain";
    res.headers.emplace_back("Cache-Control", "no-store");
    res.headers.emplace_back("Referrer-Policy", "no-referrer");
    // Both hand-overs: this page is on the service's origin, in a browser and
    // in the desktop host's view alike. Only sign-in ever reads it.
    res.headers.emplace_back("Set-Cookie", std::string(kDeviceCookie) + "=" + r.device +
                                               "; Path=/signin; HttpOnly; SameSite=Strict; Max-Age=" +
                                               std::to_string(kDeviceSeconds) + "; Expires=" +
                                               http_date(now_seconds() + kDeviceSeconds) + secure);
    if (!return_to.empty()) {
      // A fragment never reaches a server or its logs.
      res.headers.emplace_back("Location", return_to + "#token=" + r.token);
    } else {
      // Readable by the page (the terminal reads document.cookie).
      res.headers.emplace_back("Set-Cookie", "token=" + r.token + "; Path=/; SameSite=Lax; Max-Age=" + std::to_string(ttl) +
                                                 "; Expires=" + http_date(r.claims.expires_at) + secure);
      res.headers.emplace_back("Location", "/");
    }
    respond(std::move(res));
  };

  auto job = [this, attempt, password, finish] {
    SignInResult r;
    try {
      auto acc = accounts_.account_by_email(attempt.email);
      bool ok = verify_secret(password, acc && !acc->password_hash.empty() ? acc->password_hash : dummy_hash_);
      if (acc && ok && !acc->password_hash.empty() && acc->is_active) {
        r.claims = {acc->id, acc->business_id, acc->role, now_seconds(), now_seconds() + opts_.token_ttl_seconds,
                    base64url_encode(random_bytes(12))};
        r.token = signer_.sign(r.claims);
        r.device = remember_device(attempt, acc->id);
        r.ok = true;
      }
    } catch (const std::exception& e) {
      std::cerr << "error: sign-in: " << e.what() << std::endl;
    }
    finish(std::move(r));
  };
  if (!queue_hash(attempt, job)) {
    settle_attempt(attempt, true);  // not the caller's fault
    return c.reply(page(429, "The server is busy. Please try again in a moment.", email));
  }
}

void SignIn::json_login(Call& c) {
  Attempt attempt;
  attempt.peer = c.req.peer;
  auto parsed = [&]() -> Expected<std::string> {
    TRY(b, http::Body::parse(c.req.body));
    TRY(email, b.text("email", 320, true));
    if (!b.has("password") || !b.raw()["password"].is_string()) return fail(Fault::invalid, "password is required.");
    // Scripts hand their device token over here; a browser's cookie only
    // reaches the form.
    TRY(device, b.text("device_token", 64));
    attempt.email = *email;
    attempt.device = device_token(device.value_or(""));
    return b.raw()["password"].get<std::string>();
  }();
  if (!parsed) return c.reply(error_response(parsed.error()));
  std::string password = *parsed;
  if (auto refused = admit_attempt(attempt)) return c.reply(error_response(refused->first, refused->second));
  auto respond = c.respond;
  auto job = [this, attempt, password, respond] {
    json body;
    int status = 401;
    try {
      auto acc = accounts_.account_by_email(attempt.email);
      bool ok = verify_secret(password, acc && !acc->password_hash.empty() ? acc->password_hash : dummy_hash_);
      if (acc && ok && !acc->password_hash.empty() && acc->is_active) {
        TokenClaims cl{acc->id, acc->business_id, acc->role, now_seconds(), now_seconds() + opts_.token_ttl_seconds,
                       base64url_encode(random_bytes(12))};
        status = 200;
        body = json{{"token", signer_.sign(cl)},
                    {"expires_at", iso_time(cl.expires_at)},
                    {"device_token", remember_device(attempt, acc->id)},
                    {"user", {{"id", acc->id}, {"email", acc->email}, {"name", acc->name}, {"role", acc->role}}}};
      } else {
        body = json{{"message", "Wrong email or password."}};
      }
    } catch (const std::exception& e) {
      std::cerr << "error: sign-in: " << e.what() << std::endl;
      status = 500;
      body = json{{"message", "Something went wrong on the server."}};
    }
    settle_attempt(attempt, status == 200);
    respond(http::json_response(status, body));
  };
  if (!queue_hash(attempt, job)) {
    settle_attempt(attempt, true);  // not the caller's fault
    c.reply(error_response(429, "The server is busy. Please try again in a moment."));
  }
}

}  // namespace halvo_server
