#include "identity/signin.hpp"

#include <algorithm>
#include <ctime>
#include <iostream>

#include "common/util.hpp"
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

}  // namespace

SignIn::SignIn(SignInOptions options, AccountStore& accounts, const TokenSigner& signer, http::WorkPool& hashing,
               http::Scheduler& scheduler)
    : opts_(std::move(options)), accounts_(accounts), signer_(signer), hashing_(hashing), scheduler_(scheduler) {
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

Expected<http::Caller> SignIn::authenticate(const http::Request& req) const {
  std::string auth = req.header("authorization");
  if (auth.size() <= 7 || to_lower(auth.substr(0, 7)) != "bearer ") return fail(Fault::unauthenticated, kExpired);
  return authenticate_token(trim(auth.substr(7)));
}

Expected<http::Caller> SignIn::authenticate_token(const std::string& token) const {
  TRY(claims, verify(token));
  http::Caller who{claims.user_id, claims.business_id, http::Role::member, claims.role, claims.expires_at, sha256_hex(token)};
  if (!still_valid(who)) return fail(Fault::unauthenticated, kExpired);
  // The account's role now, not when the token was issued.
  auto acc = accounts_.account(claims.user_id);
  auto role = acc ? http::role_from(acc->role) : std::nullopt;
  if (!role) return fail(Fault::unauthenticated, kExpired);
  who.role = *role;
  who.role_text = acc->role;
  return who;
}

bool SignIn::still_valid(const http::Caller& who) const {
  if (who.expires_at <= now_seconds()) return false;
  auto acc = accounts_.account(who.user_id);
  if (!acc || !acc->is_active || acc->business_id != who.business_id) return false;
  return !accounts_.token_revoked(who.token_key);
}

bool SignIn::origin_allowed(const std::string& origin) const {
  return std::find(opts_.allowed_origins.begin(), opts_.allowed_origins.end(), origin) != opts_.allowed_origins.end();
}

std::chrono::milliseconds SignIn::delay_for(const std::string& key) {
  std::lock_guard lk(failures_mu_);
  auto it = failures_.find(key);
  if (it == failures_.end()) return std::chrono::milliseconds(0);
  if (now_seconds() - it->second.last > 15 * 60) {
    failures_.erase(it);
    return std::chrono::milliseconds(0);
  }
  int n = std::min(it->second.count, 6);
  return std::chrono::milliseconds(n == 0 ? 0 : 250 << (n - 1));  // 250 ms doubling to 8 s
}

void SignIn::note(const std::string& key, bool ok) {
  std::lock_guard lk(failures_mu_);
  if (ok) {
    failures_.erase(key);
    return;
  }
  if (failures_.size() > 100000) failures_.clear();  // bound memory under a flood
  auto& f = failures_[key];
  f.count++;
  f.last = now_seconds();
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
  std::string token;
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

  std::string key = "email:" + to_lower(email);
  std::string peer_key = "peer:" + c.req.peer;
  auto delay = std::max(delay_for(key), delay_for(peer_key));
  auto respond = c.respond;
  int64_t ttl = opts_.token_ttl_seconds;
  bool secure = opts_.public_url.rfind("https://", 0) == 0;
  auto finish = [this, respond, page, email, key, peer_key, return_to, ttl, secure](SignInResult r) {
    note(key, r.ok);
    note(peer_key, r.ok);
    if (!r.ok) return respond(page(401, "Wrong email or password.", email));
    Response res;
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
      auto acc = accounts_.account_by_email(email);
      bool ok = verify_secret(password, acc && !acc->password_hash.empty() ? acc->password_hash : dummy_hash_);
      if (acc && ok && !acc->password_hash.empty() && acc->is_active) {
        r.ok = true;
        r.claims = {acc->id, acc->business_id, acc->role, now_seconds(), now_seconds() + opts_.token_ttl_seconds,
                    base64url_encode(random_bytes(12))};
        r.token = signer_.sign(r.claims);
      }
    } catch (const std::exception& e) {
      std::cerr << "error: sign-in: " << e.what() << std::endl;
    }
    if (r.ok || delay.count() == 0) return finish(std::move(r));
    scheduler_.after(delay, [finish, r = std::move(r)] { finish(r); });
  };
  if (!hashing_.submit(job)) return c.reply(page(429, "The server is busy. Please try again in a moment.", email));
}

void SignIn::json_login(Call& c) {
  auto parsed = [&]() -> Expected<std::pair<std::string, std::string>> {
    TRY(b, http::Body::parse(c.req.body));
    TRY(email, b.text("email", 320, true));
    if (!b.has("password") || !b.raw()["password"].is_string()) return fail(Fault::invalid, "password is required.");
    return std::pair(*email, b.raw()["password"].get<std::string>());
  }();
  if (!parsed) return c.reply(error_response(parsed.error()));
  auto [email, password] = *parsed;
  std::string key = "email:" + to_lower(email);
  std::string peer_key = "peer:" + c.req.peer;
  auto delay = std::max(delay_for(key), delay_for(peer_key));
  auto respond = c.respond;
  auto job = [this, email, password, respond, key, peer_key, delay] {
    json body;
    int status = 401;
    try {
      auto acc = accounts_.account_by_email(email);
      bool ok = verify_secret(password, acc && !acc->password_hash.empty() ? acc->password_hash : dummy_hash_);
      if (acc && ok && !acc->password_hash.empty() && acc->is_active) {
        TokenClaims cl{acc->id, acc->business_id, acc->role, now_seconds(), now_seconds() + opts_.token_ttl_seconds,
                       base64url_encode(random_bytes(12))};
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
    note(key, status == 200);
    note(peer_key, status == 200);
    auto res = http::json_response(status, body);
    if (status == 200 || delay.count() == 0) return respond(std::move(res));
    scheduler_.after(delay, [respond, res] { respond(res); });
  };
  if (!hashing_.submit(job)) c.reply(error_response(429, "The server is busy. Please try again in a moment."));
}

}  // namespace halvo_server
