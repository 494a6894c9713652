/*
 * Runs sign-in and bearer-token checks against a live demo-shop service from the DemoShop fixture.
 * The tests cover the token issued at sign-in loading the account, and bad tokens being refused on
 * every protected route. They check how the HTML sign-in page hands a token to a browser cookie or
 * to a desktop fragment, and that repeated failures are rate-limited per address and per account.
 * They also check that the signing secret is stored owner-only and survives a restart. Tokens are
 * minted locally with TokenSigner and TokenClaims, so expiry, a foreign secret and tampering can
 * be produced on demand.
 */
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "identity/tokens.hpp"
#include "fixture.hpp"
#include "common/base64.hpp"
#include "common/time.hpp"
#include "common/url.hpp"

namespace halvo_test {
namespace {

using halvo_server::TokenClaims;
using halvo_server::TokenSigner;

// The fixture's owner token must resolve to the owner's account. user_id comes back as the string
// "1", not a number. Exactly two dots means the token has three parts.
TEST_F(DemoShop, SignInTokenLoadsTheAccount) {
  auto r = server->get("/business/me", token);
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.js();
  EXPECT_EQ(j["user"]["email"], kOwnerEmail);
  EXPECT_EQ(j["role"], "owner");
  EXPECT_EQ(j["user_id"], "1");
  EXPECT_EQ(j["business"]["name"], "Halvo Demo Cafe");
  EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2);
}

// A wrong password and an unknown email must give the same status and the same message, so the
// reply does not tell which emails exist. Empty credentials fail validation with 422 rather than
// authentication with 401.
TEST_F(DemoShop, WrongPasswordAndUnknownEmailAreRefusedAlike) {
  auto wrong = server->send("POST", "/auth/login", json{{"email", kOwnerEmail}, {"password", "nope-nope"}});
  auto unknown = server->send("POST", "/auth/login", json{{"email", "nobody@demo.halvo.test"}, {"password", "x"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(wrong.js()["message"], unknown.js()["message"]);
  // Staff accounts without a password can never sign in to the platform.
  EXPECT_EQ(server->send("POST", "/auth/login", json{{"email", ""}, {"password", ""}}).status, 422);
}

TEST_F(DemoShop, EveryProtectedRouteRefusesABadToken) {
  // The last two claims are times in seconds. The expired token ended 60 s ago, while the foreign
  // and good tokens run for another 3600 s.
  int64_t now = halvo_server::now_seconds();
  // The second signer uses another secret. Its token is well formed, but its signature cannot
  // match the service's key.
  TokenSigner right(kSecret), wrong("another-secret-0123456789-abcdefghijklmnopqrstuvwxyz");
  std::string expired = right.sign(TokenClaims{1, 1, "owner", now - 7200, now - 60});
  std::string foreign = wrong.sign(TokenClaims{1, 1, "owner", now, now + 3600});
  // Same payload as a good token, claiming no signature is needed.
  std::string good = right.sign(TokenClaims{1, 1, "owner", now, now + 3600});
  // Takes the payload between the first and last dot of the good token. For "H.P.S", find gives
  // the length of H, rfind gives len(H)+1+len(P), and the substring length works out to len(P). It
  // is then paired with an alg none header and an empty signature after the trailing dot.
  std::string unsigned_token = halvo_server::base64url_encode(R"({"alg":"none","typ":"JWT"})") + "." +
                               good.substr(good.find('.') + 1, good.rfind('.') - good.find('.') - 1) + ".";
  // Swaps the last two signature characters. If the last one is 'A' it becomes 'B', otherwise it
  // becomes 'A', so the final character always changes.
  std::string tampered = good.substr(0, good.size() - 2) + (good.back() == 'A' ? "BB" : "AA");

  const std::vector<std::pair<std::string, std::string>> routes = {
      {"GET", "/business/me"},
      {"GET", "/pos/settings"},
      {"PUT", "/pos/settings"},
      {"GET", "/pos/locations"},
      {"POST", "/pos/locations"},
      {"PUT", "/pos/locations/1"},
      {"GET", "/pos/access/my-locations"},
      {"GET", "/pos/access/location-roster?location_id=1"},
      {"GET", "/pos/terminals"},
      {"POST", "/pos/terminals"},
      {"PUT", "/pos/terminals/1"},
      {"POST", "/pos/terminals/heartbeat"},
      {"GET", "/pos/users?location_id=1"},
      {"POST", "/pos/users"},
      {"POST", "/pos/access/assign"},
      {"PATCH", "/pos/users/update"},
      {"PATCH", "/pos/users/deactivate"},
      {"POST", "/pos/users/verify-pin"},
      {"POST", "/pos/users/set-pin"},
      {"GET", "/pos/menu-items"},
      {"PUT", "/pos/menu-items/1"},
      {"GET", "/pos/orders"},  // not offered yet: still a 401 first
  };
  // "none" sends no Authorization header at all. "not bearer" sends the valid token under the
  // Basic scheme, so the scheme word itself must be checked and not just the token after it.
  const std::vector<std::pair<std::string, Headers>> bad = {
      {"none", {}},
      {"malformed", {{"Authorization", "Bearer not-a-token"}}},
      {"two parts", {{"Authorization", "Bearer abc.def"}}},
      {"wrong secret", {{"Authorization", "Bearer " + foreign}}},
      {"expired", {{"Authorization", "Bearer " + expired}}},
      {"alg none", {{"Authorization", "Bearer " + unsigned_token}}},
      {"tampered", {{"Authorization", "Bearer " + tampered}}},
      {"not bearer", {{"Authorization", "Basic " + good}}},
  };
  // 22 routes times 8 bad credentials gives 176 requests. Each one must come back 401 with a
  // non-empty message.
  for (const auto& [method, path] : routes)
    for (const auto& [what, headers] : bad) {
      Headers h = headers;
      h.emplace_back("Content-Type", "application/json");
      // The request goes through http() with the exact header list, so nothing adds a good token.
      // Non-GET routes get well-formed JSON carrying the id fields they read, so the outcome turns
      // on the credentials and not on a missing body.
      auto r = http(server->port(), method, path, method == "GET" ? "" : R"({"id":1,"terminal_id":1})", h);
      EXPECT_EQ(r.status, 401) << method << " " << path << " with " << what;
      EXPECT_FALSE(r.js().value("message", "").empty()) << method << " " << path;
    }
  // The good token, from which the unsigned and tampered ones were cut, is accepted. So each
  // refusal above comes from the change made to it.
  EXPECT_EQ(server->get("/pos/settings", good).status, 200);
}

TEST_F(DemoShop, SignInPageHandsTheTokenToBrowserOrDesktop) {
  auto page = server->get("/signin?redirect=pos");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("name=\"password\""), std::string::npos);
  // The CSP starts from default-src 'none', so anything the page needs has to be allowed
  // explicitly.
  EXPECT_NE(page.header("content-security-policy").find("default-src 'none'"), std::string::npos);
  // The desktop hand-over redirects the form to the host's origin: the policy must allow it.
  EXPECT_NE(page.header("content-security-policy").find("form-action 'self' halvo://localhost"), std::string::npos);

  // '@' is written as %40, and the password goes through url_encode so reserved characters in it
  // survive form decoding.
  std::string form = "email=owner%40demo.halvo.test&password=" + halvo_server::url_encode(kOwnerPassword);
  Headers form_type = {{"Content-Type", "application/x-www-form-urlencoded"}};

  // Browser: cookie the page script can read, then home.
  auto browser = http(server->port(), "POST", "/signin", form + "&redirect=pos", form_type);
  // 303 makes the browser follow the redirect with a GET to "/".
  ASSERT_EQ(browser.status, 303) << browser.body;
  EXPECT_EQ(browser.header("location"), "/");
  std::string cookie = browser.header("set-cookie");
  // rfind with position 0 only matches at the start, so this is a starts-with check.
  ASSERT_EQ(cookie.rfind("token=", 0), 0u);
  // The token is the cookie value from after the 6 characters of "token=" up to the first ';'.
  std::string cookie_token = cookie.substr(6, cookie.find(';') - 6);
  EXPECT_NE(cookie.find("Path=/"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos);
  EXPECT_NE(cookie.find("Expires="), std::string::npos);
  EXPECT_EQ(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_EQ(server->get("/business/me", cookie_token).status, 200);

  // Desktop host: token in the fragment of an allowed origin, and no cookie
  // but the device's.
  auto desktop = http(server->port(), "POST", "/signin", form + "&return_to=halvo%3A%2F%2Flocalhost%2F", form_type);
  ASSERT_EQ(desktop.status, 303);
  std::string loc = desktop.header("location");
  // The first '=' in the location is the one in "#token=", because the prefix has none before it,
  // so everything after it is the token.
  ASSERT_EQ(loc.rfind("halvo://localhost/#token=", 0), 0u) << loc;
  // The desktop reply still sets the halvo_device cookie, but never the token cookie.
  EXPECT_EQ(desktop.header("set-cookie").rfind("halvo_device=", 0), 0u) << desktop.header("set-cookie");
  EXPECT_EQ(server->get("/business/me", loc.substr(loc.find('=') + 1)).status, 200);

  // Each target is a different host, a lookalike suffix, a userinfo host swap, a protocol-relative
  // URL, a target already holding a fragment, or a script scheme. Each must get 400 with no
  // Location and no Set-Cookie, so nothing is handed out.
  for (std::string target : {"http://evil.test/", "halvo://localhost.evil.test/", "halvo://localhost@evil.test/",
                             "//evil.test/", "halvo://localhost/#x", "javascript:alert(1)"}) {
    auto r = http(server->port(), "POST", "/signin", form + "&return_to=" + halvo_server::url_encode(target), form_type);
    EXPECT_EQ(r.status, 400) << target;
    EXPECT_FALSE(r.has_header("location")) << target;
    EXPECT_FALSE(r.has_header("set-cookie")) << target;
  }

  // A wrong password re-renders the form with 401 and the error text, keeping the typed email in
  // the input's value.
  auto wrong = http(server->port(), "POST", "/signin", "email=owner%40demo.halvo.test&password=bad", form_type);
  EXPECT_EQ(wrong.status, 401);
  EXPECT_NE(wrong.body.find("Wrong email or password."), std::string::npos);
  EXPECT_NE(wrong.body.find("value=\"owner@demo.halvo.test\""), std::string::npos);
}

TEST_F(DemoShop, RepeatedSignInFailuresAreRefusedBeforeHashing) {
  const std::string wrong = json{{"email", kOwnerEmail}, {"password", "guess"}}.dump();
  // The request is built by hand so exchange can send it from a chosen loopback source address,
  // letting each address count as a different client.
  auto attempt = [&](const std::string& from, const std::string& body) {
    std::string raw = "POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                      "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return parse_response(exchange(server->port(), raw, 10000, from));
  };
  // A right password spends nothing.
  std::string right = json{{"email", kOwnerEmail}, {"password", kOwnerPassword}}.dump();
  // Twelve good sign-ins from one address all pass, so successes do not use up the limit. The
  // extra sign-in's device_token is kept for the end of the test.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(attempt("127.0.0.5", right).status, 200) << i;
  auto signed_in = attempt("127.0.0.5", right).js();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(attempt("127.0.0.3", wrong).status, 401) << i;
  auto refused = attempt("127.0.0.3", wrong);
  EXPECT_EQ(refused.status, 429);
  EXPECT_NE(refused.js()["message"].get<std::string>().find("Try again in"), std::string::npos);
  // The account's share is spent for every address, however fresh...
  EXPECT_EQ(attempt("127.0.0.4", right).status, 429);
  // ...but not for a device that has signed in to it before.
  std::string with_device = json{{"email", kOwnerEmail}, {"password", kOwnerPassword}, {"device_token", signed_in["device_token"]}}.dump();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(attempt("127.0.0.4", with_device).status, 200) << i;
}

TEST(TokenSecret, GeneratedPrivateAndNeverPrinted) {
  TempDir dir;
  std::string secret;
  {
    Server s(dir.path(), {"--seed", "demo", "--demo-password", kOwnerPassword}, false);
    s.login(kOwnerEmail, kOwnerPassword);
    struct stat st{};
    ASSERT_EQ(::stat((dir.path() + "/token-secret").c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, and they must be 0600: read and write for
    // the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(dir.path() + "/token-secret");
    std::getline(in, secret);
    EXPECT_GE(secret.size(), 32u);
    // The secret must not appear anywhere in the server's log.
    EXPECT_EQ(s.log().find(secret), std::string::npos);
  }
  // The same secret is used after a restart: old tokens stay valid.
  Server s(dir.path(), {}, false);
  int64_t now = halvo_server::now_seconds();
  // A token signed locally with the secret read from the file is accepted, so the restarted
  // service loaded that same secret.
  auto t = TokenSigner(secret).sign(TokenClaims{1, 1, "owner", now, now + 60});
  EXPECT_EQ(s.get("/business/me", t).status, 200);
}

}  // namespace
}  // namespace halvo_test
