// Who may call what inside one business: every route of the service against
// every kind of account, on a real service process.
#include <set>

#include "app/wiring.hpp"
#include "fixture.hpp"
#include "storage/sqlite/open.hpp"

namespace halvo_test {
namespace {

enum Kind { Owner, Admin, PosUsers, Terminals, Reports, NoRights, OtherLocation, kKinds };
const char* const kKindNames[] = {"owner", "admin", "member can_manage_pos_users", "member can_manage_terminals",
                                  "member can_view_reports", "member with no rights", "member of another location"};

struct Probe {
  std::string method, path;
  std::string body;  // chosen so that an allowed call changes nothing that matters
  std::set<Kind> allowed;
  Headers headers = {};
};

const std::set<Kind> kEveryone = {Owner, Admin, PosUsers, Terminals, Reports, NoRights, OtherLocation};
const std::set<Kind> kAtLocation1 = {Owner, Admin, PosUsers, Terminals, Reports, NoRights};
const std::set<Kind> kManagers = {Owner, Admin};

class Authorisation : public DemoShop {
 protected:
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
    auto temp = server->send("POST", "/pos/users", json{{"name", "Temp Worker"}, {"location_id", 1}}, token);
    ASSERT_EQ(temp.status, 201) << temp.body;
    temp_staff = temp.js()["id"];
    // Order 1 at location 1, for the routes that act on an order's location.
    auto order = server->send("POST", "/pos/orders",
                              json{{"location_id", 1}, {"items", json::array({{{"name", "Tea"}, {"quantity", 1}, {"unit_price", 3}}})}},
                              token);
    ASSERT_EQ(order.status, 201) << order.body;
    // Each till has the manager signed in, so only the account's own rule decides.
    for (int k = Admin; k < OtherLocation; ++k) server->use_staff_session(tokens[k], manager_session(tokens[k]));
  }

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
  const std::vector<Probe> table = {
      {"GET", "/health", "", kEveryone},
      {"GET", "/runtime-config", "", kEveryone},
      {"GET", "/business/me", "", kEveryone},
      {"GET", "/pos/settings", "", kEveryone},
      {"PUT", "/pos/settings", R"({"theme":"neon"})", kManagers},
      {"GET", "/pos/locations", "", kEveryone},
      {"POST", "/pos/locations", R"({"name":""})", kManagers},
      {"PUT", "/pos/locations/1", R"({"name":""})", kManagers},
      {"GET", "/pos/access/my-locations", "", kEveryone},
      {"POST", "/pos/access/assign", R"({"location_id":1})", kManagers},
      {"GET", "/pos/access/location-roster?location_id=1", "", kAtLocation1},
      {"GET", "/pos/terminals", "", kEveryone},
      {"POST", "/pos/terminals", R"({"branch_id":1,"name":""})", {Owner, Admin, Terminals}},
      {"PUT", "/pos/terminals/1", R"({"name":""})", {Owner, Admin, Terminals}},
      {"POST", "/pos/terminals/heartbeat", R"({"terminal_id":1})", kAtLocation1},
      {"GET", "/pos/users?location_id=1", "", {Owner, Admin, PosUsers}},
      {"POST", "/pos/users", R"({"location_id":1,"name":""})", {Owner, Admin, PosUsers}},
      {"PATCH", "/pos/users/update", R"({"id":2,"role":"boss"})", {Owner, Admin, PosUsers}},
      {"PUT", "/pos/users/update", R"({"id":2,"role":"boss"})", {Owner, Admin, PosUsers}},
      {"POST", "/pos/users/update", R"({"id":2,"role":"boss"})", {Owner, Admin, PosUsers}},
      {"PATCH", "/pos/users/deactivate", json{{"id", temp_staff}}.dump(), {Owner, Admin, PosUsers}},
      {"PUT", "/pos/users/deactivate", json{{"id", temp_staff}}.dump(), {Owner, Admin, PosUsers}},
      {"POST", "/pos/users/deactivate", json{{"id", temp_staff}}.dump(), {Owner, Admin, PosUsers}},
      {"POST", "/pos/users/verify-pin", R"({"location_id":1,"user_id":4,"pin":"3333"})", kAtLocation1},
      {"POST", "/pos/users/set-pin", R"({"location_id":1,"user_id":4,"pin":"1234"})", kAtLocation1},
      {"GET", "/pos/menu-items", "", kEveryone},
      {"PUT", "/pos/menu-items/1", R"({"price":-1})", kManagers},
      {"PATCH", "/pos/menu-items/1", R"({"price":-1})", kManagers},
      {"GET", "/upload?id=00000000-0000-4000-8000-000000000000", "", kEveryone},
      {"HEAD", "/upload?id=00000000-0000-4000-8000-000000000000", "", kEveryone},
      {"POST", "/upload", "not an image", kManagers, {{"Content-Type", "text/plain"}}},
      {"GET", "/pos/orders", "", kEveryone},
      {"POST", "/pos/orders", "{}", kEveryone},
      {"GET", "/pos/orders/held", "", kEveryone},
      {"GET", "/pos/orders/1", "", kEveryone},
      {"PUT", "/pos/orders/1/status", R"({"status":"pending"})", kEveryone},
      {"POST", "/pos/orders/1/void", R"({"reason":"probe"})", kAtLocation1},
      {"POST", "/pos/orders/1/hold", "", kEveryone},
      {"POST", "/pos/orders/1/send-to-kitchen", "", kEveryone},
      {"POST", "/pos/orders/1/transfer-table", R"({"new_table_id":1})", kEveryone},
      {"POST", "/pos/orders/1/items", R"({"items":[]})", kEveryone},
      {"DELETE", "/pos/orders/1/items/1", "", kAtLocation1},
      {"POST", "/pos/orders/1/payment", "{}", kAtLocation1},
      {"POST", "/pos/orders/1/split", "{}", kAtLocation1},
      {"POST", "/pos/sessions/open", R"({"terminal_id":1,"opening_float":0})", kAtLocation1},
      {"GET", "/pos/sessions", "", kEveryone},
      {"GET", "/pos/sessions/current", "", kEveryone},
      {"POST", "/pos/sessions/1/close", "{}", kAtLocation1},
      {"GET", "/pos/cash/movements?session_id=1", "", kAtLocation1},
      {"POST", "/pos/cash/drop", R"({"session_id":1,"amount":0})", kAtLocation1},
      {"POST", "/pos/cash/pickup", R"({"session_id":1,"amount":0})", kAtLocation1},
      {"POST", "/pos/cash/adjust", R"({"session_id":1,"amount":0})", kAtLocation1},
      {"GET", "/pos/day-summary", "", {Owner, Admin, Reports, OtherLocation}},  // each their own locations' figures
      {"GET", "/pos/day-summary?location_id=1", "", {Owner, Admin, Reports}},
      {"POST", "/pos/loyalty/earn", "{}", kEveryone},
      {"GET", "/pos/loyalty/balance?customer_id=1", "", kEveryone},
      {"GET", "/pos/receipts", "", kEveryone},
      {"POST", "/pos/receipts", "{}", kEveryone},
      {"GET", "/pos/receipts/1", "", kEveryone},
      {"POST", "/pos/receipts/1/email", R"({"email":"probe@127.0.0.1"})", kEveryone},
      {"POST", "/pos/users/end-session", "", kEveryone},  // near the end: it ends the sessions used above
      {"POST", "/auth/logout", "", kEveryone},            // last: it ends the sign-ins
  };
  for (const auto& p : table)
    for (int k = 0; k < kKinds; ++k) {
      Headers h = p.headers;
      h.emplace_back("Authorization", "Bearer " + tokens[k]);
      h.emplace_back("X-Staff-Session", server->staff_session(tokens[k]));
      if (p.method != "GET" && p.method != "HEAD" && p.headers.empty()) h.emplace_back("Content-Type", "application/json");
      auto r = http(server->port(), p.method, p.path, p.body, h);
      bool allowed = p.allowed.contains(static_cast<Kind>(k));
      if (allowed) {
        EXPECT_NE(r.status, 401) << p.method << " " << p.path << " as " << kKindNames[k] << ": " << r.body;
        EXPECT_NE(r.status, 403) << p.method << " " << p.path << " as " << kKindNames[k] << ": " << r.body;
      } else {
        EXPECT_EQ(r.status, 403) << p.method << " " << p.path << " as " << kKindNames[k] << ": " << r.body;
        if (p.method != "HEAD") EXPECT_FALSE(r.js().value("message", "").empty()) << p.method << " " << p.path;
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
  for (const auto& p : table) probed.insert(p.method + " " + p.path.substr(0, p.path.find('?')));
  for (const auto& r : wiring.router().routes()) {
    std::string path = r.pattern;
    for (auto star = path.find('*'); star != std::string::npos; star = path.find('*')) path.replace(star, 1, "1");
    registered.insert(r.method + " " + path);
    std::cout << "  " << r.method << " " << r.pattern << ": " << r.access.describe() << "\n";
  }
  registered.erase("GET /signin");
  registered.erase("POST /signin");
  registered.erase("POST /auth/login");
  EXPECT_EQ(registered, probed);
}

}  // namespace
}  // namespace halvo_test
