// Staff sessions: the service knows who is at the till.
#include <algorithm>
#include <thread>

#include "fixture.hpp"

namespace halvo_test {
namespace {

// Sends the header even when session is empty. It folds the answer into a JSON of status and
// message so callers can compare either, and a body without "message" gives "".
json put_theme(const Server& s, const std::string& bearer, const std::string& session, const std::string& theme = "slate") {
  auto r = http(s.port(), "PUT", "/pos/settings", json{{"theme", theme}}.dump(),
                {{"Authorization", "Bearer " + bearer}, {"Content-Type", "application/json"}, {"X-Staff-Session", session}});
  return json{{"status", r.status}, {"message", r.js().value("message", "")}};
}

TEST_F(DemoShop, StaffLevelChangesNeedAManagerSignedInAtThisTill) {
  // User 3's PIN opens a cashier's staff session, returned with its expiry time.
  auto cashier = server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 3}, {"pin", "2222"}}, token);
  ASSERT_EQ(cashier.status, 200);
  std::string cashier_session = cashier.js()["staff_session"];
  EXPECT_FALSE(cashier.js()["staff_session_expires_at"].get<std::string>().empty());

  // The same settings change is tried with no session, an unknown one, a cashier's and the
  // fixture's manager session. Only the last may pass, and a refusal carries a message.
  EXPECT_EQ(put_theme(*server, token, "")["status"], 403);                  // nobody at the till
  EXPECT_EQ(put_theme(*server, token, "made-up")["status"], 403);           // not a session
  EXPECT_EQ(put_theme(*server, token, cashier_session)["status"], 403);     // a cashier
  EXPECT_NE(put_theme(*server, token, cashier_session)["message"], "");
  EXPECT_EQ(put_theme(*server, token, staff)["status"], 200);               // the manager
  // Staff edits and price edits follow the same rule.
  Headers as_cashier = {{"X-Staff-Session", cashier_session}};
  // Each of these would let a cashier widen their own rights or give goods away: a higher own
  // discount limit, a zero price, a new PIN.
  EXPECT_EQ(server->send("PATCH", "/pos/users/update", json{{"id", 3}, {"max_discount_pct", 100}}, token, as_cashier).status, 403);
  EXPECT_EQ(server->send("PUT", "/pos/menu-items/1", json{{"price", 0}}, token, as_cashier).status, 403);
  EXPECT_EQ(server->send("PATCH", "/pos/users/update", json{{"id", 3}, {"pin", "9999"}}, token, as_cashier).status, 403);
  // The refused price edit left the first item's price as it was.
  EXPECT_NE(server->get("/pos/menu-items", token).js()["items"][0]["price"], 0);

  // A session belongs to the sign-in that opened it: another till cannot borrow it.
  create_account(dir.path(), {"--email", "admin@demo.halvo.test", "--name", "Ada", "--role", "admin", "--business-id", "1"},
                 "Admin-Pass-1");
  // A second sign-in to the same business, so the fixture's session belongs to another sign-in
  // than this one.
  auto admin = server->login("admin@demo.halvo.test", "Admin-Pass-1");
  EXPECT_EQ(put_theme(*server, admin, staff)["status"], 403);
  EXPECT_EQ(put_theme(*server, admin, manager_session(admin))["status"], 200);

  // A manager demoted meanwhile no longer counts, at once.
  ASSERT_EQ(server->send("PATCH", "/pos/users/update", json{{"id", 1}, {"role", "cashier"}}, token).status, 200);
  // After user 1 is demoted, the session that passed before is refused on the very next request,
  // so the role counts at each use and not only when the session opened.
  EXPECT_EQ(put_theme(*server, token, staff)["status"], 403);
}

TEST_F(DemoShop, EndSessionAndOneActionApproval) {
  // The session works until end-session closes it; after that the same token is refused.
  EXPECT_EQ(put_theme(*server, token, staff)["status"], 200);
  ASSERT_EQ(http(server->port(), "POST", "/pos/users/end-session", "",
                 {{"Authorization", "Bearer " + token}, {"X-Staff-Session", staff}})
                .status,
            200);
  EXPECT_EQ(put_theme(*server, token, staff)["status"], 403);

  // A manager's PIN for one action approves exactly one.
  auto once = manager_session(token, true);
  // The once session, opened with the fixture's true argument, approves the first change and
  // refuses the second.
  EXPECT_EQ(put_theme(*server, token, once, "light")["status"], 200);
  EXPECT_EQ(put_theme(*server, token, once, "dark")["status"], 403);
  // The settings still read "light", so the refused second use wrote nothing.
  EXPECT_EQ(server->get("/pos/settings", token).js()["settings"]["theme"], "light");
}

TEST_F(DemoShop, AManagerSessionActsOnlyAtItsOwnLocation) {
  // A user at the new location is refused while one at location 1 is created: the request's
  // manager session counts only at the location it was opened for.
  auto harbour = server->send("POST", "/pos/locations", json{{"name", "Harbour"}}, token).js()["id"].get<int64_t>();
  auto r = server->send("POST", "/pos/users", json{{"name", "Hal"}, {"location_id", harbour}}, token);
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(server->send("POST", "/pos/users", json{{"name", "Lou"}, {"location_id", 1}}, token).status, 201);
}

// Six threads try to set user 1's first PIN at the same moment with the account password. Each
// writes only its own slot of statuses, and all are joined before counting. Exactly one may win
// and the other five get 409, so the first PIN is decided in one step.
TEST_F(DemoShop, RacingFirstPinsSetOneAndRefuseTheRest) {
  // The owner has no till record yet: each request would create it.
  std::vector<int> statuses(6);
  std::vector<std::thread> racers;
  for (std::size_t i = 0; i < statuses.size(); ++i)
    racers.emplace_back([&, i] {
      statuses[i] = server->send("POST", "/pos/users/set-pin",
                                 json{{"location_id", 1}, {"user_id", 1}, {"pin", "4321"}, {"account_password", kOwnerPassword}},
                                 token, {{"X-Staff-Session", ""}})
                        .status;
    });
  for (auto& r : racers) r.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), 5);
  // The winner's PIN is the one stored.
  auto r = server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 1}, {"pin", "4321"}}, token);
  EXPECT_EQ(r.status, 200) << r.body;
}

TEST(StaffSession, EndsAfterItsIdleTime) {
  TempDir dir;
  // Idle time counts in whole seconds; 3 s leaves a loaded machine room between the PIN and its first use.
  Server server(dir.path(), {"--seed", "demo", "--demo-password", kOwnerPassword, "--staff-session-idle", "3"});
  auto token = server.login(kOwnerEmail, kOwnerPassword);
  auto r = server.send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 2}, {"pin", "1111"}}, token);
  std::string session = r.js()["staff_session"];
  EXPECT_EQ(put_theme(server, token, session)["status"], 200);
  // 4.5 s passes the 3 s idle time with more than a whole second to spare, so rounding to whole
  // seconds cannot keep the session alive.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  EXPECT_EQ(put_theme(server, token, session)["status"], 403);
}

}  // namespace
}  // namespace halvo_test

namespace halvo_test {
namespace {

TEST_F(DemoShop, AFirstPinBeyondACashiersNeedsAManagerOrTheAccountPassword) {
  // Merges extra into the base body, overwriting any same keys. An immediately called lambda adds
  // the bearer and the JSON content type to the caller's headers.
  auto set_pin = [&](int64_t user, const json& extra, const Headers& h) {
    json body = {{"location_id", 1}, {"user_id", user}, {"pin", "4321"}};
    body.update(extra);
    return http(server->port(), "POST", "/pos/users/set-pin", body.dump(),
                [&] {
                  Headers all = h;
                  all.emplace_back("Authorization", "Bearer " + token);
                  all.emplace_back("Content-Type", "application/json");
                  return all;
                }());
  };
  // A new cashier picks their own first PIN at the till.
  auto cashier = server->send("POST", "/pos/users", json{{"name", "Cat"}, {"location_id", 1}}, token).js();
  // A plain cashier's first PIN needs no approval.
  EXPECT_EQ(set_pin(cashier["user_id"], json::object(), {}).status, 200);

  // The owner has no PIN yet: claiming them needs approval.
  auto refused = set_pin(1, json::object(), {});
  // The owner's first PIN is refused with no approval, with an unknown session and with a wrong
  // account password, each time with 403.
  EXPECT_EQ(refused.status, 403);
  EXPECT_FALSE(refused.js()["message"].get<std::string>().empty());
  EXPECT_EQ(set_pin(1, json::object(), {{"X-Staff-Session", "made-up"}}).status, 403);
  EXPECT_EQ(set_pin(1, json{{"account_password", "not-it"}}, {}).status, 403);
  // The refusals left the owner without a PIN on the roster.
  auto roster = server->get("/pos/access/location-roster?location_id=1", token).js()["roster"];
  for (const auto& e : roster)
    if (e["user_id"] == 1) {
      EXPECT_FALSE(e["has_pin"].get<bool>());
    }
  // The right account password alone approves it, and the new PIN then verifies.
  EXPECT_EQ(set_pin(1, json{{"account_password", kOwnerPassword}}, {}).status, 200);
  EXPECT_EQ(server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 1}, {"pin", "4321"}}, token).status, 200);

  // A person given rights beyond a cashier's, approved by a manager's PIN for one action.
  auto server_staff = server->send("POST", "/pos/users", json{{"name", "Vic"}, {"location_id", 1}, {"can_void", true}}, token).js();
  // can_void lifts this person past a cashier, so their first PIN needs approval: a cashier's
  // session is not enough, a manager's one-action approval is.
  EXPECT_EQ(set_pin(server_staff["user_id"], json::object(), {}).status, 403);
  auto cashier_session = server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 3}, {"pin", "2222"}}, token)
                             .js()["staff_session"].get<std::string>();
  EXPECT_EQ(set_pin(server_staff["user_id"], json::object(), {{"X-Staff-Session", cashier_session}}).status, 403);
  auto approval = manager_session(token, true);
  EXPECT_EQ(set_pin(server_staff["user_id"], json::object(), {{"X-Staff-Session", approval}}).status, 200);
}

TEST(PinLockout, EachLockLastsLongerAndTheManagersAreTold) {
  TempDir dir;
  // The first lock lasts 2 s, and each later one doubles.
  Server server(dir.path(), {"--seed", "demo", "--demo-password", kOwnerPassword, "--pin-lock-seconds", "2"});
  auto token = server.login(kOwnerEmail, kOwnerPassword);
  // Locks end on whole seconds, so a lock of L seconds lasts between L-1 and L: every wait below keeps that margin.
  WsClient ws;
  // The socket subscribes to owner:1, the topic the lock notices are read from below.
  ASSERT_EQ(ws.connect(server.port(), "/pos/ws?token=" + token), 101);
  ws.send_text(R"({"op":"subscribe","topics":["owner:1"]})");
  json wrong = {{"location_id", 1}, {"user_id", 3}, {"pin", "0000"}};
  // Four wrong PINs are refused with 403, and the fifth is returned to the caller, since that one
  // locks with 429.
  auto five_wrong = [&] {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(server.send("POST", "/pos/users/verify-pin", wrong, token).status, 403) << i;
    return server.send("POST", "/pos/users/verify-pin", wrong, token);
  };
  auto first = five_wrong();
  EXPECT_EQ(first.status, 429);
  // Waits up to 3 s for the notice. An absent one parses as {} and fails the field checks instead
  // of throwing.
  auto notice = json::parse(ws.read_text(3000).value_or("{}"));
  EXPECT_EQ(notice["event"]["type"], "pos:staff:locked");
  EXPECT_EQ(notice["event"]["user_id"], 3);
  EXPECT_EQ(notice["event"]["lock_count"], 1);

  // 2.1 s outlasts the first 2 s lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  auto second = five_wrong();  // the second lock lasts 4 s
  EXPECT_EQ(second.status, 429);
  EXPECT_EQ(json::parse(ws.read_text(3000).value_or("{}"))["event"]["lock_count"], 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  json right = {{"location_id", 1}, {"user_id", 3}, {"pin", "2222"}};
  // Traced: the second lock lasts 4 s, so 2.1 s into it the lock still holds even for the right
  // PIN, although the first lock's 2 s would already have ended.
  EXPECT_EQ(server.send("POST", "/pos/users/verify-pin", right, token).status, 429);  // still locked, past the first lock's length
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  // At 4.2 s the 4 s lock is over and the right PIN passes.
  EXPECT_EQ(server.send("POST", "/pos/users/verify-pin", right, token).status, 200);
}

}  // namespace
}  // namespace halvo_test
