// Sign-ins that end, and text the service never stores.
#include <sqlite3.h>

#include <cstdlib>

#include "fixture.hpp"

namespace halvo_test {
namespace {

TEST_F(DemoShop, TokensOfDeactivatedOrDeletedAccountsStopWorking) {
  create_account(dir.path(), {"--email", "gone@demo.halvo.test", "--name", "Gone", "--role", "admin", "--business-id", "1"},
                 "Gone-Pass-1");
  // create_account returns the new account's id, which the DELETE below uses to remove exactly
  // this row.
  auto deleted = create_account(dir.path(), {"--email", "deleted@demo.halvo.test", "--name", "Del", "--role", "member",
                                             "--business-id", "1"},
                                "Del-Pass-1");
  auto gone = server->login("gone@demo.halvo.test", "Gone-Pass-1");
  auto del = server->login("deleted@demo.halvo.test", "Del-Pass-1");
  // Both tokens work first, so any later 401 comes from the account change and not from a failed
  // sign-in.
  ASSERT_EQ(server->get("/business/me", gone).status, 200);
  ASSERT_EQ(server->get("/business/me", del).status, 200);

  // Deactivation runs through the server binary's command line on the same data directory while
  // the test server keeps running.
  std::string cmd = std::string(HALVO_SERVER_BIN) + " deactivate-account --data-dir " + dir.path() +
                    " --email gone@demo.halvo.test > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(server->get("/business/me", gone).status, 401);
  EXPECT_EQ(server->get("/pos/settings", gone).status, 401);
  // A fresh sign-in with the right password is refused too, not just tokens issued earlier.
  EXPECT_EQ(server->send("POST", "/auth/login", json{{"email", "gone@demo.halvo.test"}, {"password", "Gone-Pass-1"}}).status, 401);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() + "/halvo.db").c_str(), &db), SQLITE_OK);
  // The running server may hold the database lock, so this waits up to 5000 ms instead of failing
  // at once with a busy error.
  sqlite3_busy_timeout(db, 5000);
  // The row is removed straight from SQLite, behind the service's back, so the 401 shows each
  // request rechecks the account.
  ASSERT_EQ(sqlite3_exec(db, ("DELETE FROM accounts WHERE id = " + std::to_string(deleted)).c_str(), nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(server->get("/business/me", del).status, 401);
  // The fixture's own token still works, so the 401s above come from those two accounts and not
  // from a wider failure.
  EXPECT_EQ(server->get("/business/me", token).status, 200);
}

TEST_F(DemoShop, SignOutEndsThatTokenItsStaffSessionAndItsSocket) {
  // A second sign-in by the same owner gets its own token, standing for another till.
  auto other_till = server->login(kOwnerEmail, kOwnerPassword);
  ASSERT_NE(other_till, token);
  WsClient ws;
  ASSERT_EQ(ws.connect(server->port(), "/pos/ws?token=" + token), 101);
  // A ping that gets a reply proves the socket is live before sign-out.
  ws.send_text(R"({"op":"ping"})");
  ASSERT_TRUE(ws.read_text(2000));

  ASSERT_EQ(server->send("POST", "/auth/logout", json::object(), token).status, 200);
  EXPECT_TRUE(ws.wait_closed(3000));
  EXPECT_EQ(server->get("/business/me", token).status, 401);
  // A new upgrade with the ended token is refused with 401 instead of the 101 switch.
  EXPECT_EQ(WsClient().connect(server->port(), "/pos/ws?token=" + token), 401);
  EXPECT_EQ(server->get("/business/me", other_till).status, 200);  // the other till stays signed in
}

TEST(LiveSocket, ClosedWhenItsTokenExpires) {
  TempDir dir;
  Server server(dir.path(), {"--seed", "demo", "--demo-password", kOwnerPassword, "--token-ttl", "2"});
  auto token = server.login(kOwnerEmail, kOwnerPassword);
  WsClient ws;
  ASSERT_EQ(ws.connect(server.port(), "/pos/ws?token=" + token), 101);
  // With a token ttl of 2, the socket must still be open after one second and closed within the
  // next six.
  EXPECT_FALSE(ws.wait_closed(1000));
  EXPECT_TRUE(ws.wait_closed(6000));
}

TEST_F(DemoShop, ControlCharactersInNamesNotesAndFootersAreRefused) {
  // A null value marks the field that each bad string is put into; other fields stay valid.
  const std::vector<std::tuple<std::string, std::string, json>> fields = {
      {"POST", "/pos/locations", json{{"name", nullptr}}},
      {"PUT", "/pos/locations/1", json{{"address", nullptr}}},
      {"POST", "/pos/terminals", json{{"branch_id", 1}, {"name", nullptr}}},
      {"POST", "/pos/users", json{{"location_id", 1}, {"name", nullptr}}},
      {"PATCH", "/pos/users/update", json{{"id", 2}, {"name", nullptr}}},
      {"PUT", "/pos/menu-items/1", json{{"name", nullptr}}},
      {"PUT", "/pos/menu-items/1", json{{"description", nullptr}}},
      {"PUT", "/pos/menu-items/1", json{{"category", nullptr}}},
      {"PUT", "/pos/settings", json{{"receipt_footer", nullptr}}},
  };
  // DLE DC4 1 1 1 pulses a drawer on many printers; DEL and NUL are no text either.
  const std::vector<std::string> bad = {std::string("A\x10\x14\x01\x01\x01" "B"), "Tea\x7f", std::string("a\0b", 3), "\x1b@"};
  // The menu is saved first so the later comparison shows the refused requests changed nothing.
  auto menu_before = server->get("/pos/menu-items", token).body;
  for (const auto& [method, path, shape] : fields)
    for (const auto& text : bad) {
      json body = shape;
      for (auto& [k, v] : body.items())
        if (v.is_null()) v = text;
      auto r = server->send(method, path, body, token);
      EXPECT_EQ(r.status, 422) << method << " " << path << " " << body.dump();
      // value falls back to an empty string when there is no message, so find returns npos and the
      // check fails.
      EXPECT_NE(r.js().value("message", "").find("control characters"), std::string::npos) << r.body;
    }
  EXPECT_EQ(server->get("/pos/menu-items", token).body, menu_before);
  // Tab, line feed and carriage return are text.
  EXPECT_EQ(server->send("PUT", "/pos/settings", json{{"receipt_footer", "Thanks!\r\nSee you\tsoon"}}, token).status, 200);
}

}  // namespace
}  // namespace halvo_test
