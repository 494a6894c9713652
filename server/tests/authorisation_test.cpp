// Who may call what inside one business: every route of the service against
// every kind of account, on a real service process.
#include <set>

#include "app/wiring.hpp"
#include "fixture.hpp"
#include "storage/sqlite/open.hpp"

namespace halvo_test {
namespace {

// Accounts, then the owner's tills with a cashier signed in and with a staff
// session opened under another sign-in (each other account has the manager).
enum Kind { Owner, Admin, PosUsers, Terminals, Reports, NoRights, OtherLocation, Cashier, ForeignSession, kKinds };
// The names are indexed by Kind in enum order and used only in failure messages, so they must stay
// in step with the enum's nine kinds.
const char* const kKindNames[] = {"owner", "admin", "member can_manage_pos_users", "member can_manage_terminals",
                                  "member can_view_reports", "member with no rights", "member of another location",
                                  "owner's till, cashier signed in", "owner's till, another sign-in's staff session"};

// A Probe is one request. Kinds in allowed must get neither 401 nor 403, and every other kind must
// get exactly 403.
struct Probe {
  std::string method, path;
  std::string body;  // chosen so that an allowed call changes nothing that matters
  std::set<Kind> allowed;
  // When headers is non-empty, it replaces the default JSON Content-Type that the loop adds.
  Headers headers = {};
  // The code of the cashier's refusal, where the route needs more of the person at the till.
  std::string cashier_code = "";
};

const std::set<Kind> kEveryone = {Owner, Admin, PosUsers, Terminals, Reports, NoRights, OtherLocation, Cashier, ForeignSession};
// Everyone except OtherLocation, whose only location is the second one.
const std::set<Kind> kAtLocation1 = {Owner, Admin, PosUsers, Terminals, Reports, NoRights, Cashier, ForeignSession};
const std::set<Kind> kManagers = {Owner, Admin};
// Routes that need a staff session: the cashier's may do, another sign-in's never.
const std::set<Kind> kAtTill = {Owner, Admin, PosUsers, Terminals, Reports, NoRights, Cashier};
// Till kinds without the cashier, whose rights fall short, and without the foreign session.
const std::set<Kind> kVoiders = {Owner, Admin, PosUsers, Terminals, Reports, NoRights};
// These are the codes a cashier's refusal must carry. Routes that leave cashier_code empty must
// refuse the cashier with no code.
const char* const kCapability = "STAFF_CAPABILITY_REQUIRED";
const char* const kManager = "MANAGER_REQUIRED";

class Authorisation : public DemoShop {
 protected:
  // A second location, Harbour, is made first, so OtherLocation can be assigned somewhere other
  // than location 1.
  void SetUp() override {
    DemoShop::SetUp();
    auto loc2 = server->send("POST", "/pos/locations", json{{"name", "Harbour"}}, token);
    ASSERT_EQ(loc2.status, 201);
    tokens[Owner] = token;
    tokens[Admin] = account("admin@demo.halvo.test", "admin", std::nullopt);
    tokens[PosUsers] = account("pos@demo.halvo.test", "member", json{{"location_id", 1}, {"can_manage_pos_users", true}});
    tokens[Terminals] = account("term@demo.halvo.test", "member", json{{"location_id", 1}, {"can_manage_terminals", true}});
    tokens[Reports] = account("reports@demo.halvo.test", "member", json{{"location_id", 1}, {"can_view_reports", true}});
    tokens[NoRights] = account("none@demo.halvo.test", "member", json{{"location_id", 1}});
    tokens[OtherLocation] = account("other@demo.halvo.test", "member",
                                    json{{"location_id", loc2.js()["id"]}, {"can_manage_pos_users", true},
                                         {"can_manage_terminals", true}, {"can_view_reports", true}});
    // Temp Worker's record is the target of the deactivate probes, so those calls leave the demo
    // staff untouched.
    auto temp = server->send("POST", "/pos/users", json{{"name", "Temp Worker"}, {"location_id", 1}}, token);
    ASSERT_EQ(temp.status, 201) << temp.body;
    temp_staff = temp.js()["id"];
    // Order 1 at location 1, for the routes that act on an order's location.
    auto order = server->send("POST", "/pos/orders",
                              json{{"location_id", 1}, {"items", json::array({{{"menu_item_id", 1}, {"name", "Tea"}, {"quantity", 1}, {"unit_price", 3}}})}},
                              token);
    ASSERT_EQ(order.status, 201) << order.body;
    // Each till has the manager signed in, so only the account's own rule decides.
    for (int k = Admin; k < OtherLocation; ++k) server->use_staff_session(tokens[k], manager_session(tokens[k]));
    // The cashier kind is a fresh owner sign-in that verifies user 3's PIN at location 1 and keeps
    // the staff session that comes back.
    tokens[Cashier] = server->login(kOwnerEmail, kOwnerPassword);
    auto cashier = server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 3}, {"pin", "2222"}},
                                tokens[Cashier]);
    ASSERT_EQ(cashier.status, 200) << cashier.body;
    server->use_staff_session(tokens[Cashier], cashier.js()["staff_session"]);
    // Another owner sign-in presents the fixture's staff session, which was opened under a
    // different sign-in.
    tokens[ForeignSession] = server->login(kOwnerEmail, kOwnerPassword);
    server->use_staff_session(tokens[ForeignSession], staff);
  }

  // Creates the account through create_account on the service's data directory, with "Pass-" plus
  // the email as the password and the email's local part as the name. The owner's token then
  // assigns it, but only when an assignment is given. Returns the new account's bearer token.
  std::string account(const std::string& email, const std::string& role, std::optional<json> assignment) {
    auto id = create_account(dir.path(), {"--email", email, "--name", email.substr(0, email.find('@')), "--role", role,
                                          "--business-id", "1"},
                             "Pass-" + email);
    if (assignment) {
      (*assignment)["user_id"] = id;
      EXPECT_EQ(server->send("POST", "/pos/access/assign", *assignment, token).status, 200);
    }
    return server->login(email, "Pass-" + email);
  }

  std::string tokens[kKinds];
  int64_t temp_staff = 0;
};

TEST_F(Authorisation, EveryRouteAgainstEveryKindOfAccount) {
  // Many bodies are invalid on purpose, such as empty names or a negative price. An allowed kind
  // may still get a validation error, because only 401 and 403 are checked.
  const std::vector<Probe> table = {
      {"GET", "/health", "", kEveryone},
      {"GET", "/runtime-config", "", kEveryone},
      {"GET", "/latest.json", "", kEveryone},
      {"GET", "/releases/1", "", kEveryone},
      {"GET", "/business/me", "", kEveryone},
      {"GET", "/pos/settings", "", kEveryone},
      {"PUT", "/pos/settings", R"({"theme":"neon"})", kManagers, {}, kManager},
      {"GET", "/pos/locations", "", kEveryone},
      {"POST", "/pos/locations", R"({"name":""})", {Owner, Admin, Cashier, ForeignSession}},
      {"PUT", "/pos/locations/1", R"({"name":""})", {Owner, Admin, Cashier, ForeignSession}},
      {"GET", "/pos/access/my-locations", "", kEveryone},
      {"POST", "/pos/access/assign", R"({"location_id":1})", {Owner, Admin, Cashier, ForeignSession}},
      {"GET", "/pos/access/location-roster?location_id=1", "", kAtLocation1},
      {"GET", "/pos/terminals", "", kEveryone},
      {"POST", "/pos/terminals", R"({"branch_id":1,"name":""})", {Owner, Admin, Terminals, Cashier, ForeignSession}},
      {"PUT", "/pos/terminals/1", R"({"name":""})", {Owner, Admin, Terminals, Cashier, ForeignSession}},
      {"POST", "/pos/terminals/heartbeat", R"({"terminal_id":1})", kAtLocation1},
      {"GET", "/pos/users?location_id=1", "", {Owner, Admin, PosUsers, Cashier, ForeignSession}},
      {"POST", "/pos/users", R"({"location_id":1,"name":""})", {Owner, Admin, PosUsers}, {}, kManager},
      {"PATCH", "/pos/users/update", R"({"id":2,"role":"boss"})", {Owner, Admin, PosUsers}, {}, kManager},
      {"PUT", "/pos/users/update", R"({"id":2,"role":"boss"})", {Owner, Admin, PosUsers}, {}, kManager},
      {"POST", "/pos/users/update", R"({"id":2,"role":"boss"})", {Owner, Admin, PosUsers}, {}, kManager},
      {"PATCH", "/pos/users/deactivate", json{{"id", temp_staff}}.dump(), {Owner, Admin, PosUsers}, {}, kManager},
      {"PUT", "/pos/users/deactivate", json{{"id", temp_staff}}.dump(), {Owner, Admin, PosUsers}, {}, kManager},
      {"POST", "/pos/users/deactivate", json{{"id", temp_staff}}.dump(), {Owner, Admin, PosUsers}, {}, kManager},
      {"POST", "/pos/users/verify-pin", R"({"location_id":1,"user_id":4,"pin":"3333"})", kAtLocation1},
      {"POST", "/pos/users/set-pin", R"({"location_id":1,"user_id":4,"pin":"1234"})", kAtLocation1},
      {"GET", "/pos/menu-items", "", kEveryone},
      {"PUT", "/pos/menu-items/1", R"({"price":-1})", kManagers, {}, kManager},
      {"PATCH", "/pos/menu-items/1", R"({"price":-1})", kManagers, {}, kManager},
      {"GET", "/upload?id=00000000-0000-4000-8000-000000000000", "", kEveryone},
      {"HEAD", "/upload?id=00000000-0000-4000-8000-000000000000", "", kEveryone},
      // The type is refused when the head arrives, before the router looks at the staff session.
      {"POST", "/upload", "not an image", {Owner, Admin, Cashier, ForeignSession}, {{"Content-Type", "text/plain"}}},
      {"GET", "/pos/orders", "", kEveryone},  // each their own locations' orders
      {"GET", "/pos/orders?location_id=1", "", kAtLocation1},
      {"POST", "/pos/orders", R"({"location_id":1})", kAtLocation1},
      {"POST", "/pos/orders", "{}", {Owner, Admin, Cashier, ForeignSession}},  // no location: business-wide
      {"GET", "/pos/orders/held", "", kEveryone},
      {"GET", "/pos/orders/1", "", kAtLocation1},
      {"PUT", "/pos/orders/1/status", R"({"status":"pending"})", kAtLocation1},
      {"POST", "/pos/orders/1/hold", "", kAtLocation1},
      {"POST", "/pos/orders/1/send-to-kitchen", "", kAtLocation1},
      {"POST", "/pos/orders/1/transfer-table", R"({"new_table_id":1})", kAtLocation1},
      {"POST", "/pos/orders/1/items", R"({"items":[]})", kAtLocation1},
      {"POST", "/pos/orders/1/payment", "{}", kAtLocation1},
      {"POST", "/pos/orders/1/split", "{}", kAtLocation1},
      {"POST", "/pos/orders/1/void", R"({"reason":"probe"})", kVoiders, {}, kCapability},
      {"DELETE", "/pos/orders/1/items/1", "", kVoiders, {}, kCapability},
      {"POST", "/pos/sessions/open", R"({"terminal_id":1,"opening_float":0})", kAtTill},
      {"GET", "/pos/sessions", "", kEveryone},
      {"GET", "/pos/sessions/current", "", kEveryone},
      {"POST", "/pos/sessions/1/close", "{}", kAtTill},
      {"GET", "/pos/cash/movements?session_id=1", "", kAtLocation1},
      {"POST", "/pos/cash/drop", R"({"session_id":1,"amount":0})", kAtTill},
      {"POST", "/pos/cash/pickup", R"({"session_id":1,"amount":0})", kAtTill},
      {"POST", "/pos/cash/adjust", R"({"session_id":1,"amount":0})", kAtTill},
      // each their own locations' figures
      {"GET", "/pos/day-summary", "", {Owner, Admin, Reports, OtherLocation, Cashier, ForeignSession}},
      {"GET", "/pos/day-summary?location_id=1", "", {Owner, Admin, Reports, Cashier, ForeignSession}},
      {"POST", "/pos/loyalty/earn", R"({"order_id":1})", kAtLocation1},
      {"POST", "/pos/loyalty/earn", "{}", {Owner, Admin, Cashier, ForeignSession}},
      {"GET", "/pos/loyalty/balance?customer_id=1", "", kEveryone},
      {"GET", "/pos/receipts", "", kEveryone},
      {"GET", "/pos/receipts?order_id=1", "", kAtLocation1},
      {"POST", "/pos/receipts", R"({"order_id":1})", kAtLocation1},
      {"GET", "/pos/receipts/1", "", kAtLocation1},
      {"POST", "/pos/receipts/1/email", R"({"email":"probe@127.0.0.1"})", kAtLocation1},
      {"POST", "/pos/users/end-session", "", kEveryone},  // near the end: it ends the sessions used above
      {"POST", "/auth/logout", "", kEveryone},            // last: it ends the sign-ins
  };
  // Every probe is tried as all nine kinds in table order. Since the order matters for the last
  // two rows, new rows belong before them.
  for (const auto& p : table)
    for (int k = 0; k < kKinds; ++k) {
      Headers h = p.headers;
      h.emplace_back("Authorization", "Bearer " + tokens[k]);
      // Each kind sends whatever staff session the server has recorded for its token.
      h.emplace_back("X-Staff-Session", server->staff_session(tokens[k]));
      // Probes with their own headers, such as the text/plain upload, get no JSON Content-Type.
      if (p.method != "GET" && p.method != "HEAD" && p.headers.empty()) h.emplace_back("Content-Type", "application/json");
      auto r = http(server->port(), p.method, p.path, p.body, h);
      bool allowed = p.allowed.contains(static_cast<Kind>(k));
      if (allowed) {
        EXPECT_NE(r.status, 401) << p.method << " " << p.path << " as " << kKindNames[k] << ": " << r.body;
        EXPECT_NE(r.status, 403) << p.method << " " << p.path << " as " << kKindNames[k] << ": " << r.body;
      } else {
        EXPECT_EQ(r.status, 403) << p.method << " " << p.path << " as " << kKindNames[k] << ": " << r.body;
        // A HEAD reply has no body, so its refusal message is not checked.
        if (p.method != "HEAD") EXPECT_FALSE(r.js().value("message", "").empty()) << p.method << " " << p.path;
        // The owner's tills are refused only for the person at the till, and say why.
        if (k == Cashier) EXPECT_EQ(r.js().value("code", ""), p.cashier_code) << p.method << " " << p.path;
        if (k == ForeignSession) EXPECT_EQ(r.js().value("code", ""), "STAFF_SESSION_REQUIRED") << p.method << " " << p.path;
      }
    }

  // The table is the whole service: every route the service registers is in it.
  TempDir scratch;
  auto stores = halvo_server::sqlite::open_stores({scratch.path() + "/routes.db", false, std::nullopt});
  halvo_server::LiveHub hub;
  halvo_server::TokenSigner signer(kSecret);
  struct NoTimers : halvo_server::http::Scheduler {
    void after(std::chrono::milliseconds, std::function<void()>) override {}
  } timers;
  halvo_server::Config cfg;
  cfg.hash_cost = halvo_server::HashCost::minimal;
  cfg.quiet = true;
  halvo_server::Wiring wiring(cfg, stores, hub, signer, timers);
  std::set<std::string> probed, registered;
  // The query is stripped, so "GET /pos/users?location_id=1" becomes "GET /pos/users". Duplicates
  // such as the two POST /pos/orders rows collapse into one entry.
  for (const auto& p : table) probed.insert(p.method + " " + p.path.substr(0, p.path.find('?')));
  for (const auto& r : wiring.router().routes()) {
    std::string path = r.pattern;
    for (auto star = path.find('*'); star != std::string::npos; star = path.find('*')) path.replace(star, 1, "1");
    registered.insert(r.method + " " + path);
    std::cout << "  " << r.method << " " << r.pattern << ": " << r.access.describe() << "\n";
  }
  // These are the routes that take credentials rather than a bearer token, and the table has no
  // row for them.
  registered.erase("GET /signin");
  registered.erase("POST /signin");
  registered.erase("POST /auth/login");
  // The comparison works both ways: a new route without a probe fails it, and so does a probe for
  // a route no longer registered.
  EXPECT_EQ(registered, probed);
}

}  // namespace
}  // namespace halvo_test
