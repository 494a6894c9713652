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
    : opts_(std::move(options)),
      accounts_(accounts),
      signer_(signer),
      hashing_(hashing),
      scheduler_(scheduler),
      by_address_(10, std::chrono::seconds(6)),
      by_account_(10, std::chrono::seconds(30)) {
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

// Attempts are counted per address and per account and refused before any
// hashing once either has used its share. An address that has not failed
// lately still gets through to an account under attack, so a flood from
// elsewhere cannot lock the owner out.
std::optional<std::pair<int, std::string>> SignIn::admit_attempt(const std::string& peer, const std::string& email,
                                                                  bool& clean) {
  std::string addr = "peer:" + peer, acct = "email:" + to_lower(email);
  auto refuse = [](long seconds) {
    return std::pair(429, "Too many sign-in attempts. Try again in " + std::to_string(seconds) +
                              (seconds == 1 ? " second." : " seconds."));
  };
  clean = by_address_.untouched(addr);
  if (!by_address_.take(addr)) return refuse(by_address_.retry_after(addr));
  if (!by_account_.take(acct) && !clean) {
    by_address_.give_back(addr);
    return refuse(by_account_.retry_after(acct));
  }
  return std::nullopt;
}

bool SignIn::queue_hash(bool clean, std::function<void()> job) {
  return clean ? hashing_.submit_first(std::move(job)) : hashing_.submit(std::move(job));
}

void SignIn::settle_attempt(const std::string& peer, const std::string& email, bool ok) {
  if (!ok) return;
  by_address_.give_back("peer:" + peer);
  by_account_.give_back("email:" + to_lower(email));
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

  bool clean = false;
  if (auto refused = admit_attempt(c.req.peer, email, clean)) return c.reply(page(refused->first, refused->second, email));
  auto respond = c.respond;
  int64_t ttl = opts_.token_ttl_seconds;
  bool secure = opts_.public_url.rfind("https://", 0) == 0;
  auto finish = [this, respond, page, email, peer = c.req.peer, return_to, ttl, secure](SignInResult r) {
    settle_attempt(peer, email, r.ok);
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

  auto job = [this, email, password, finish] {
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
    finish(std::move(r));
  };
  if (!queue_hash(clean, job)) {
    settle_attempt(c.req.peer, email, true);  // not the caller's fault
    return c.reply(page(429, "The server is busy. Please try again in a moment.", email));
  }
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
  bool clean = false;
  if (auto refused = admit_attempt(c.req.peer, email, clean)) {
    auto r = error_response(refused->first, refused->second);
    return c.reply(std::move(r));
  }
  auto respond = c.respond;
  auto job = [this, email, password, respond, peer = c.req.peer] {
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
    settle_attempt(peer, email, status == 200);
    respond(http::json_response(status, body));
  };
  if (!queue_hash(clean, job)) {
    settle_attempt(c.req.peer, email, true);  // not the caller's fault
    c.reply(error_response(429, "The server is busy. Please try again in a moment."));
  }
}

}  // namespace halvo_server
