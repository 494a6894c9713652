// Staff sessions: the service knows who is at the till.
#include <thread>

#include "fixture.hpp"

namespace halvo_test {
namespace {

json put_theme(const Server& s, const std::string& bearer, const std::string& session, const std::string& theme = "slate") {
  auto r = http(s.port(), "PUT", "/pos/settings", json{{"theme", theme}}.dump(),
                {{"Authorization", "Bearer " + bearer}, {"Content-Type", "application/json"}, {"X-Staff-Session", session}});
  return json{{"status", r.status}, {"message", r.js().value("message", "")}};
}

TEST_F(DemoShop, StaffLevelChangesNeedAManagerSignedInAtThisTill) {
  auto cashier = server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 3}, {"pin", "2222"}}, token);
  ASSERT_EQ(cashier.status, 200);
  std::string cashier_session = cashier.js()["staff_session"];
  EXPECT_FALSE(cashier.js()["staff_session_expires_at"].get<std::string>().empty());

  EXPECT_EQ(put_theme(*server, token, "")["status"], 403);                  // nobody at the till
  EXPECT_EQ(put_theme(*server, token, "made-up")["status"], 403);           // not a session
  EXPECT_EQ(put_theme(*server, token, cashier_session)["status"], 403);     // a cashier
  EXPECT_NE(put_theme(*server, token, cashier_session)["message"], "");
  EXPECT_EQ(put_theme(*server, token, staff)["status"], 200);               // the manager
  // Staff edits and price edits follow the same rule.
  Headers as_cashier = {{"X-Staff-Session", cashier_session}};
  EXPECT_EQ(server->send("PATCH", "/pos/users/update", json{{"id", 3}, {"max_discount_pct", 100}}, token, as_cashier).status, 403);
  EXPECT_EQ(server->send("PUT", "/pos/menu-items/1", json{{"price", 0}}, token, as_cashier).status, 403);
  EXPECT_EQ(server->send("PATCH", "/pos/users/update", json{{"id", 3}, {"pin", "9999"}}, token, as_cashier).status, 403);
  EXPECT_NE(server->get("/pos/menu-items", token).js()["items"][0]["price"], 0);

  // A session belongs to the sign-in that opened it: another till cannot borrow it.
  create_account(dir.path(), {"--email", "admin@demo.halvo.test", "--name", "Ada", "--role", "admin", "--business-id", "1"},
                 "Admin-Pass-1");
  auto admin = server->login("admin@demo.halvo.test", "Admin-Pass-1");
  EXPECT_EQ(put_theme(*server, admin, staff)["status"], 403);
  EXPECT_EQ(put_theme(*server, admin, manager_session(admin))["status"], 200);

  // A manager demoted meanwhile no longer counts, at once.
  ASSERT_EQ(server->send("PATCH", "/pos/users/update", json{{"id", 1}, {"role", "cashier"}}, token).status, 200);
  EXPECT_EQ(put_theme(*server, token, staff)["status"], 403);
}

TEST_F(DemoShop, EndSessionAndOneActionApproval) {
  EXPECT_EQ(put_theme(*server, token, staff)["status"], 200);
  ASSERT_EQ(http(server->port(), "POST", "/pos/users/end-session", "",
                 {{"Authorization", "Bearer " + token}, {"X-Staff-Session", staff}})
                .status,
            200);
  EXPECT_EQ(put_theme(*server, token, staff)["status"], 403);

  // A manager's PIN for one action approves exactly one.
  auto once = manager_session(token, true);
  EXPECT_EQ(put_theme(*server, token, once, "light")["status"], 200);
  EXPECT_EQ(put_theme(*server, token, once, "dark")["status"], 403);
  EXPECT_EQ(server->get("/pos/settings", token).js()["settings"]["theme"], "light");
}

TEST_F(DemoShop, AManagerSessionActsOnlyAtItsOwnLocation) {
  auto harbour = server->send("POST", "/pos/locations", json{{"name", "Harbour"}}, token).js()["id"].get<int64_t>();
  auto r = server->send("POST", "/pos/users", json{{"name", "Hal"}, {"location_id", harbour}}, token);
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(server->send("POST", "/pos/users", json{{"name", "Lou"}, {"location_id", 1}}, token).status, 201);
}

TEST(StaffSession, EndsAfterItsIdleTime) {
  TempDir dir;
  Server server(dir.path(), {"--seed", "demo", "--demo-password", kOwnerPassword, "--staff-session-idle", "1"});
  auto token = server.login(kOwnerEmail, kOwnerPassword);
  auto r = server.send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 2}, {"pin", "1111"}}, token);
  std::string session = r.js()["staff_session"];
  EXPECT_EQ(put_theme(server, token, session)["status"], 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(put_theme(server, token, session)["status"], 403);
}

}  // namespace
}  // namespace halvo_test
