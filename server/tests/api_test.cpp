/*
 * Exercises the point-of-sale HTTP API end to end through the DemoShop fixture, whose server,
 * token, staff and dir members every test shares. Each test sends requests through server->get,
 * server->send or the raw http helper and checks status codes and JSON bodies. Together they pin
 * the server's contracts for locations, terminals, staff PINs, settings, menu items, separation
 * between businesses, malformed input, CORS, durability and serving of the client build. Some
 * tests restart or replace the server on the same directory, and one stops it to read the SQLite
 * file directly.
 */
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "fixture.hpp"

namespace halvo_test {
namespace {

// Reads a whole file as raw bytes, so the database and WAL files can be searched for plaintext
// secrets. A file that cannot be opened gives an empty string, so an absent WAL file adds nothing
// to the search instead of failing the test.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Covers the location and terminal picker: listing, creating, input validation and heartbeats. The
// demo business starts with one location and one terminal, which the size checks below build on.
TEST_F(DemoShop, PickerListsAndCreatesLocationsAndTerminals) {
  auto locs = server->get("/pos/locations", token).js()["locations"];
  ASSERT_EQ(locs.size(), 1u);
  EXPECT_EQ(locs[0]["name"], "Main Street");
  EXPECT_EQ(server->get("/pos/access/my-locations", token).js()["locations"].size(), 1u);

  // The padded name checks that the server trims surrounding whitespace before storing, so "
  // Harbour Kiosk " comes back as "Harbour Kiosk".
  auto created = server->send("POST", "/pos/locations",
                              json{{"name", " Harbour Kiosk "}, {"address", "Pier 3"}, {"phone", ""}, {"is_active", true}},
                              token);
  ASSERT_EQ(created.status, 201) << created.body;
  int64_t loc = created.js()["location_id"];
  // The create answer carries the new id under both location_id and id, and both must agree.
  EXPECT_EQ(created.js()["id"], loc);
  EXPECT_EQ(created.js()["name"], "Harbour Kiosk");
  EXPECT_EQ(server->get("/pos/locations", token).js()["locations"].size(), 2u);
  // Each of these is refused with 422: no name, a name that trims to empty, a non-string name, and
  // a 500-character name that is over the allowed length.
  for (const json& bad : {json::object(), json{{"name", "   "}}, json{{"name", 42}}, json{{"name", std::string(500, 'x')}}})
    EXPECT_EQ(server->send("POST", "/pos/locations", bad, token).status, 422) << bad;

  auto term = server->send("POST", "/pos/terminals", json{{"name", "Kiosk 1"}, {"branch_id", loc}}, token);
  ASSERT_EQ(term.status, 201) << term.body;
  int64_t term_id = term.js()["id"];
  auto terms = server->get("/pos/terminals", token).js()["terminals"];
  // The new terminal is listed second, after the demo terminal, which is why index 1 is checked.
  // It inherits type "pos" and has never reported in, so last_seen_at is null.
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms[1]["branch_id"], loc);
  EXPECT_EQ(terms[1]["type"], "pos");
  EXPECT_TRUE(terms[1]["last_seen_at"].is_null());
  // Filtering by branch_id=1 leaves only the demo terminal, which shows the filter excludes the
  // kiosk's terminal.
  EXPECT_EQ(server->get("/pos/terminals?branch_id=1", token).js()["terminals"].size(), 1u);
  // A terminal needs a branch. An absent branch_id is a validation error (422), while a branch
  // that does not exist is 404.
  EXPECT_EQ(server->send("POST", "/pos/terminals", json{{"name", "No place"}}, token).status, 422);
  EXPECT_EQ(server->send("POST", "/pos/terminals", json{{"name", "Nowhere"}, {"branch_id", 999}}, token).status, 404);

  // A heartbeat stamps last_seen_at on that terminal. An unknown terminal_id gives 404, and a body
  // without one gives 422.
  auto beat = server->send("POST", "/pos/terminals/heartbeat", json{{"terminal_id", term_id}}, token);
  EXPECT_EQ(beat.status, 200) << beat.body;
  EXPECT_FALSE(server->get("/pos/terminals", token).js()["terminals"][1]["last_seen_at"].is_null());
  EXPECT_EQ(server->send("POST", "/pos/terminals/heartbeat", json{{"terminal_id", 999}}, token).status, 404);
  EXPECT_EQ(server->send("POST", "/pos/terminals/heartbeat", json::object(), token).status, 422);
}

// Checks the role rules: owners and admins may create locations, members may not, and a member
// sees only the locations they have been assigned to.
TEST_F(DemoShop, OnlyOwnersAndAdminsCreateLocations) {
  create_account(dir.path(), {"--email", "admin@demo.halvo.test", "--name", "Ada", "--role", "admin", "--business-id", "1"},
                 "Admin-Pass-1");
  create_account(dir.path(), {"--email", "member@demo.halvo.test", "--name", "Max", "--role", "member", "--business-id", "1"},
                 "Member-Pass-1");
  auto admin = server->login("admin@demo.halvo.test", "Admin-Pass-1");
  auto member = server->login("member@demo.halvo.test", "Member-Pass-1");
  // The admin account was created in business 1 just above, so it acts with the same rights as the
  // owner for this route.
  EXPECT_EQ(server->send("POST", "/pos/locations", json{{"name", "By admin"}}, admin).status, 201);
  auto refused = server->send("POST", "/pos/locations", json{{"name", "By member"}}, member);
  EXPECT_EQ(refused.status, 403);
  // A refusal carries a non-empty message for the client to show, not just the status.
  EXPECT_FALSE(refused.js()["message"].get<std::string>().empty());
  // A member assigned nowhere sees no locations and none of their terminals.
  EXPECT_TRUE(server->get("/pos/access/my-locations", member).js()["locations"].empty());
  EXPECT_TRUE(server->get("/pos/terminals", member).js()["terminals"].empty());
  // The member is refused both adding staff and granting access, even for a location that exists.
  EXPECT_EQ(server->send("POST", "/pos/users", json{{"name", "Nina"}, {"location_id", 1}}, member).status, 403);
  EXPECT_EQ(server->send("POST", "/pos/access/assign", json{{"user_id", 6}, {"location_id", 1}}, member).status, 403);

  // Once assigned, the member works at that location only.
  auto me = server->get("/business/me", member).js();
  auto assigned = server->send("POST", "/pos/access/assign",
                               json{{"user_id", me["user"]["id"]}, {"location_id", 1}, {"can_manage_terminals", true}}, token);
  ASSERT_EQ(assigned.status, 200) << assigned.body;
  auto mine = server->get("/pos/access/my-locations", member).js()["locations"];
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_TRUE(mine[0]["can_manage_terminals"].get<bool>());
  EXPECT_EQ(server->get("/pos/terminals", member).js()["terminals"].size(), 1u);
  EXPECT_EQ(server->send("POST", "/pos/terminals", json{{"name", "Till 2"}, {"branch_id", 1}}, member).status, 201);
}

// The owner adds a kitchen staff member with a PIN. The person then appears on the location roster
// and can sign in with that PIN through verify-pin.
TEST_F(DemoShop, OwnerAddsStaffWhoSignInWithTheirPin) {
  auto added = server->send("POST", "/pos/users",
                            json{{"name", "Nina Kitchen"}, {"location_id", 1}, {"role", "kitchen"}, {"pin", "5566"}}, token);
  ASSERT_EQ(added.status, 201) << added.body;
  auto nina = added.js();
  EXPECT_TRUE(nina["has_pin"].get<bool>());
  auto roster = server->get("/pos/access/location-roster?location_id=1", token).js()["roster"];
  EXPECT_TRUE(std::any_of(roster.begin(), roster.end(), [&](const json& e) {
    return e["user_id"] == nina["user_id"] && e["has_pin"] == true && e["pos_role"] == "kitchen";
  }));
  auto e = server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", nina["user_id"]}, {"pin", "5566"}}, token);
  ASSERT_EQ(e.status, 200);
  EXPECT_EQ(e.js()["display_name"], "Nina Kitchen");
  EXPECT_EQ(e.js()["role"], "kitchen");
  // Refused with 422: no name, no location, a role outside the allowed set ("chef"), and a
  // two-digit PIN.
  for (const json& bad : {json{{"location_id", 1}}, json{{"name", "X"}}, json{{"name", "X"}, {"location_id", 1}, {"role", "chef"}},
                          json{{"name", "X"}, {"location_id", 1}, {"pin", "55"}}})
    EXPECT_EQ(server->send("POST", "/pos/users", bad, token).status, 422) << bad;
  // A well-formed request for a location that does not exist is 404, not 422.
  EXPECT_EQ(server->send("POST", "/pos/users", json{{"name", "X"}, {"location_id", 99}}, token).status, 404);
}

// Separation between businesses. After the first business creates, holds and receipts an order, a
// second business sees empty lists, and every probe aimed at the first business's ids gets 404.
TEST_F(DemoShop, AnotherBusinessSeesNothingOfThisOne) {
  const json items = json::array({{{"menu_item_id", 1}, {"name", "Tea"}, {"quantity", 2}, {"unit_price", 2.5}}});
  // The order has no table and one line item. The checks after the probes depend on that, for
  // example that table_id stays null after the transfer-table probe.
  ASSERT_EQ(server->send("POST", "/pos/orders", json{{"location_id", 1}, {"items", items}}, token).status, 201);
  ASSERT_EQ(server->send("POST", "/pos/orders/1/hold", json::object(), token).status, 200);
  ASSERT_EQ(server->send("POST", "/pos/receipts", json{{"order_id", 1}}, token).status, 201);
  auto other = other_business();
  EXPECT_TRUE(server->get("/pos/orders", other).js()["orders"].empty());
  EXPECT_TRUE(server->get("/pos/orders/held", other).js()["orders"].empty());
  EXPECT_TRUE(server->get("/pos/receipts", other).js()["receipts"].empty());
  EXPECT_TRUE(server->get("/pos/locations", other).js()["locations"].empty());
  EXPECT_TRUE(server->get("/pos/terminals", other).js()["terminals"].empty());
  EXPECT_TRUE(server->get("/pos/users", other).js()["users"].empty());
  EXPECT_TRUE(server->get("/pos/menu-items", other).js()["items"].empty());
  // Every probe expects 404 rather than 403, so a foreign business cannot even learn that location
  // 1, order 1 or receipt 1 exists.
  const std::vector<std::tuple<std::string, std::string, json>> probes = {
      {"GET", "/pos/access/location-roster?location_id=1", nullptr},
      {"GET", "/pos/users?location_id=1", nullptr},
      {"PUT", "/pos/locations/1", json{{"name", "Mine now"}}},
      {"POST", "/pos/terminals", json{{"name", "Sneaky"}, {"branch_id", 1}}},
      {"PUT", "/pos/terminals/1", json{{"name", "Sneaky"}}},
      {"POST", "/pos/terminals/heartbeat", json{{"terminal_id", 1}}},
      {"PATCH", "/pos/users/update", json{{"id", 1}, {"role", "cashier"}}},
      {"PATCH", "/pos/users/deactivate", json{{"id", 1}}},
      {"POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 2}, {"pin", "1111"}}},
      {"POST", "/pos/users/set-pin", json{{"location_id", 1}, {"user_id", 1}, {"name", "x"}, {"pin", "1234"}}},
      {"POST", "/pos/users", json{{"location_id", 1}, {"name", "Mole"}}},
      {"POST", "/pos/access/assign", json{{"location_id", 1}, {"user_id", 2}}},
      {"PUT", "/pos/menu-items/1", json{{"price", 0.01}}},
      {"POST", "/pos/orders", json{{"location_id", 1}, {"items", items}}},
      {"GET", "/pos/orders/1", nullptr},
      {"PUT", "/pos/orders/1/status", json{{"status", "paid"}}},
      {"POST", "/pos/orders/1/void", json{{"reason", "Mine now"}}},
      {"POST", "/pos/orders/1/hold", json::object()},
      {"POST", "/pos/orders/1/send-to-kitchen", json::object()},
      {"POST", "/pos/orders/1/transfer-table", json{{"new_table_id", 9}}},
      {"POST", "/pos/orders/1/items", json{{"items", items}}},
      {"DELETE", "/pos/orders/1/items/1", nullptr},
      {"POST", "/pos/receipts", json{{"order_id", 1}}},
      {"GET", "/pos/receipts/1", nullptr},
      {"POST", "/pos/receipts/1/email", json{{"email", "spy@example.test"}}},
  };
  for (const auto& [method, path, body] : probes) {
    // GET probes carry no body. Every other method goes through send with the probe's body and the
    // other business's token.
    auto r = method == "GET" ? server->get(path, other) : server->send(method, path, body, other);
    EXPECT_EQ(r.status, 404) << method << " " << path << ": " << r.body;
  }
  // Nothing changed for the first business.
  EXPECT_EQ(server->get("/pos/locations", token).js()["locations"][0]["name"], "Main Street");
  // After all the probes the first business still sees three staff at location 1, so the probes
  // that add users or assign access added nobody.
  EXPECT_EQ(server->get("/pos/users?location_id=1", token).js()["users"].size(), 3u);
  auto order = server->get("/pos/orders/1", token).js();
  // The status stays "held", so the probes to set "paid", void and send to kitchen changed
  // nothing.
  EXPECT_EQ(order["status"], "held");
  EXPECT_EQ(order["items"].size(), 1u);
  EXPECT_TRUE(order["table_id"].is_null());
  EXPECT_EQ(server->get("/pos/orders", token).js()["total"], 1);
  EXPECT_EQ(server->get("/pos/receipts", token).js()["receipts"].size(), 1u);
  // Settings are per business.
  server->send("PUT", "/pos/settings", json{{"receipt_footer", "Other footer"}}, other);
  EXPECT_EQ(server->get("/pos/settings", token).js()["settings"]["receipt_footer"], "Thank you for your purchase!");
}

// PIN setup, verification, lockout after repeated failures, and proof that PINs and passwords are
// stored only as argon2id hashes and never appear in the log.
TEST_F(DemoShop, PinSetupVerifyAndLockout) {
  // The demo owner's password is printed on purpose; use an account of our own.
  const std::string admin_password = "Admin-Secret-Pass-77";
  create_account(dir.path(), {"--email", "admin@demo.halvo.test", "--name", "Ada", "--role", "admin", "--business-id", "1"},
                 admin_password);
  auto admin = server->login("admin@demo.halvo.test", admin_password);
  ASSERT_EQ(server->get("/business/me", admin).status, 200);
  auto roster = server->get("/pos/access/location-roster?location_id=1", token).js()["roster"];
  // The roster at location 1 is the owner, the admin created above, and the three demo staff.
  ASSERT_EQ(roster.size(), 5u);  // owner, admin, three staff
  auto owner = std::find_if(roster.begin(), roster.end(), [](const json& e) { return e["user_id"] == 1; });
  ASSERT_NE(owner, roster.end());
  EXPECT_FALSE((*owner)["has_pin"].get<bool>());
  // The owner starts with no PIN but counts as a manager, which is why setting up the owner's PIN
  // needs the account password below.
  EXPECT_TRUE((*owner)["is_manager"].get<bool>());

  // The owner outranks the manager at the till: the owner's own password approves it.
  json setup = {{"user_id", 1}, {"location_id", 1}, {"name", "Olivia"}, {"pin", "7391"}, {"account_password", kOwnerPassword}};
  ASSERT_EQ(server->send("POST", "/pos/users/set-pin", setup, token).status, 200);
  // A second set-up would let anyone at the till replace the PIN.
  EXPECT_EQ(server->send("POST", "/pos/users/set-pin", setup, token).status, 409);
  // These bodies carry no account_password, but each is refused with 422 for its PIN alone.
  // Together with "7391" being accepted, this shows a PIN must be exactly four digits.
  for (const char* pin : {"", "123", "12345", "12a4"}) {
    auto r = server->send("POST", "/pos/users/set-pin", json{{"user_id", 1}, {"location_id", 1}, {"pin", pin}}, token);
    EXPECT_EQ(r.status, 422) << pin;
  }

  auto ok = server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 1}, {"pin", "7391"}}, token);
  ASSERT_EQ(ok.status, 200) << ok.body;
  auto e = ok.js();
  EXPECT_EQ(e["user_id"], 1);
  EXPECT_GT(e["pos_user_id"].get<int64_t>(), 0);
  EXPECT_EQ(e["location_id"], 1);
  EXPECT_EQ(e["display_name"], "Olivia");
  // The owner verifies as a manager with every capability enabled and a numeric discount limit.
  EXPECT_EQ(e["role"], "manager");
  for (const char* cap : {"can_void", "can_refund", "can_open_drawer", "can_apply_discount"}) EXPECT_TRUE(e[cap].get<bool>()) << cap;
  EXPECT_TRUE(e["max_discount_pct"].is_number());

  // User 3 is a demo cashier whose PIN is 2222. The cashier role has no refund right.
  auto cashier = server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 3}, {"pin", "2222"}}, token).js();
  EXPECT_EQ(cashier["role"], "cashier");
  EXPECT_FALSE(cashier["can_refund"].get<bool>());

  // Five wrong PINs in a row lock the person, and then even the right one waits.
  json wrong = {{"location_id", 1}, {"user_id", 2}, {"pin", "0000"}};
  // Four wrong PINs give 403 "Incorrect PIN". The fifth in a row gives 429, and after that the
  // correct PIN "1111" is also refused until the lockout ends.
  for (int i = 0; i < 4; ++i) {
    auto r = server->send("POST", "/pos/users/verify-pin", wrong, token);
    EXPECT_EQ(r.status, 403) << i;
    EXPECT_EQ(r.js()["message"], "Incorrect PIN");
  }
  auto locked = server->send("POST", "/pos/users/verify-pin", wrong, token);
  EXPECT_EQ(locked.status, 429);
  EXPECT_NE(locked.js()["message"].get<std::string>().find("Try again in 5 minutes"), std::string::npos);
  auto right = server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 2}, {"pin", "1111"}}, token);
  EXPECT_EQ(right.status, 429);
  // Others at the location are not affected.
  EXPECT_EQ(server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 4}, {"pin", "3333"}}, token).status, 200);
  // The server is stopped before its database file is opened and scanned, so nothing is still
  // being written to it.
  server->stop();

  // Neither PINs nor passwords are kept or logged in clear.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() + "/halvo.db").c_str(), &db), SQLITE_OK);
  // Runs a query, requires each returned value to start with the argon2id prefix, and returns the
  // row count so the number of hashed secrets can be checked as well.
  auto all_hashed = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK);
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string h = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      EXPECT_EQ(h.rfind("$argon2id$", 0), 0u) << sql << ": " << h;
      ++rows;
    }
    sqlite3_finalize(s);
    return rows;
  };
  // Four stored PINs: the owner's, set above, and three demo staff. Two password hashes: the owner
  // and the admin created in this test.
  EXPECT_EQ(all_hashed("SELECT pin_hash FROM pos_users WHERE pin_hash IS NOT NULL"), 4);
  EXPECT_EQ(all_hashed("SELECT password_hash FROM accounts WHERE password_hash IS NOT NULL"), 2);
  sqlite3_close(db);
  // The WAL file is searched along with the main file, because recent writes may still be only in
  // the log file.
  std::string files = slurp(dir.path() + "/halvo.db") + slurp(dir.path() + "/halvo.db-wal");
  EXPECT_EQ(files.find(kOwnerPassword), std::string::npos);
  EXPECT_EQ(files.find(admin_password), std::string::npos);
  EXPECT_EQ(files.find("\"pin\""), std::string::npos);
  std::string log = server->log();
  EXPECT_NE(log.find("POST /pos/users/verify-pin 200"), std::string::npos);
  // The request line must appear in the log, but no PIN, password, bearer token or kSecret may.
  for (const std::string& secret : {std::string("7391"), admin_password, admin, token, kSecret})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// A manager edits a staff member's role, capabilities and PIN in one request, then deactivates
// them, which takes them off the roster and blocks PIN sign-in.
TEST_F(DemoShop, ManagerEditsAndDeactivatesStaff) {
  auto users = server->get("/pos/users?location_id=1", token).js()["users"];
  ASSERT_EQ(users.size(), 3u);
  // The record's id used by update and deactivate is separate from its user_id used by verify-pin
  // and the roster, so both are kept.
  auto carlos = *std::find_if(users.begin(), users.end(), [](const json& u) { return u["name"] == "Carlos Cashier"; });
  int64_t id = carlos["id"];

  auto saved = server->send("PATCH", "/pos/users/update",
                            json{{"id", id}, {"name", "Carlos"}, {"role", "server"}, {"is_active", true},
                                 {"max_discount_pct", 15}, {"can_void", false}, {"can_refund", true},
                                 {"can_open_drawer", true}, {"can_apply_discount", true}, {"pin", "4455"}},
                            token);
  ASSERT_EQ(saved.status, 200) << saved.body;
  // The new PIN "4455" works right away, and the session reflects every field changed above.
  auto e = server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", carlos["user_id"]}, {"pin", "4455"}}, token);
  ASSERT_EQ(e.status, 200);
  EXPECT_EQ(e.js()["role"], "server");
  EXPECT_EQ(e.js()["max_discount_pct"], 15.0);
  EXPECT_TRUE(e.js()["can_refund"].get<bool>());
  EXPECT_FALSE(e.js()["can_void"].get<bool>());

  // Refused with 422: an unknown role, a discount over 100 percent, a non-boolean capability, a
  // short PIN, and a body without id.
  for (const json& bad : {json{{"id", id}, {"role", "boss"}}, json{{"id", id}, {"max_discount_pct", 120}},
                          json{{"id", id}, {"can_void", "yes"}}, json{{"id", id}, {"pin", "12"}}, json{{"name", "x"}}})
    EXPECT_EQ(server->send("PATCH", "/pos/users/update", bad, token).status, 422) << bad;

  ASSERT_EQ(server->send("PATCH", "/pos/users/deactivate", json{{"id", id}}, token).status, 200);
  auto roster = server->get("/pos/access/location-roster?location_id=1", token).js()["roster"];
  for (const auto& r : roster) EXPECT_NE(r["user_id"], carlos["user_id"]);
  // The deactivated person's correct PIN now gives 403.
  EXPECT_EQ(server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", carlos["user_id"]}, {"pin", "4455"}}, token).status, 403);
}

// Settings round trip. A PUT applies a profile's feature defaults, then lays explicit feature
// flags over them. An invalid PUT leaves the stored settings untouched.
TEST_F(DemoShop, SettingsRoundTrip) {
  auto s = server->get("/pos/settings", token).js()["settings"];
  EXPECT_EQ(s["business_profile"], "restaurant");
  EXPECT_TRUE(s["features"]["kitchen_display"].get<bool>());

  json put = {{"business_profile", "retail"},
              {"theme", "light"},
              {"features", {{"tables", true}, {"gift_cards", false}}},
              {"receipt_footer", "See you soon!"}};
  auto answer = server->send("PUT", "/pos/settings", put, token);
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto got = server->get("/pos/settings", token).js();
  // The PUT answer is the same document a later GET returns.
  EXPECT_EQ(answer.js(), got);
  EXPECT_EQ(got["settings"]["business_profile"], "retail");
  EXPECT_EQ(got["settings"]["theme"], "light");
  EXPECT_EQ(got["settings"]["receipt_footer"], "See you soon!");
  EXPECT_TRUE(got["settings"]["features"]["tables"].get<bool>());         // set by hand
  EXPECT_FALSE(got["settings"]["features"]["gift_cards"].get<bool>());    // set by hand
  // kitchen_display is on for the restaurant profile and off here only because the retail
  // profile's defaults replaced it.
  EXPECT_FALSE(got["settings"]["features"]["kitchen_display"].get<bool>());  // retail default
  // The feature map always has nine keys, whichever ones the PUT named.
  EXPECT_EQ(got["settings"]["features"].size(), 9u);

  for (const json& bad : {json{{"business_profile", "bar"}}, json{{"theme", 5}}, json{{"theme", "neon"}},
                          json{{"features", "all"}}, json{{"features", {{"tips", "yes"}}}},
                          json{{"receipt_footer", std::string(600, 'x')}}})
    EXPECT_EQ(server->send("PUT", "/pos/settings", bad, token).status, 422) << bad;
  // After all six refused PUTs, the settings equal the earlier snapshot, so a bad request never
  // saves part of its changes.
  EXPECT_EQ(server->get("/pos/settings", token).js(), got);
}

// Menu listing and partial updates. A PUT changes only the keys it sends, and an explicit null
// stock turns off stock tracking.
TEST_F(DemoShop, MenuListAndUpdate) {
  auto items = server->get("/pos/menu-items", token).js()["items"];
  ASSERT_GE(items.size(), 35u);
  std::set<std::string> categories;
  for (const auto& i : items) {
    EXPECT_TRUE(i["id"].is_number_integer());
    EXPECT_TRUE(i["price"].is_number());
    categories.insert(i["category"]);
  }
  EXPECT_GE(categories.size(), 5u);
  int64_t id = items[0]["id"];
  std::string path = "/pos/menu-items/" + std::to_string(id);

  auto r = server->send("PUT", path, json{{"price", 4.25}, {"stock", 7}, {"available", false}}, token);
  ASSERT_EQ(r.status, 200) << r.body;
  // Fetches the full list and picks out this item. An empty json means the item was not found.
  auto after = [&] {
    auto all = server->get("/pos/menu-items", token).js();
    for (const auto& i : all["items"])
      if (i["id"] == id) return i;
    return json();
  };
  EXPECT_EQ(after(), r.js());  // the list and the single answer agree
  EXPECT_EQ(after()["price"], 4.25);
  // Stock is sent as the integer 7 and compared with 7.0. nlohmann::json treats those as equal.
  EXPECT_EQ(after()["stock"], 7.0);
  EXPECT_FALSE(after()["available"].get<bool>());
  server->send("PUT", path, json{{"price", 5}, {"available", true}}, token);  // no stock key: kept
  EXPECT_EQ(after()["stock"], 7.0);
  server->send("PUT", path, json{{"stock", nullptr}}, token);  // null: no longer tracked
  EXPECT_TRUE(after()["stock"].is_null());

  // Text that needs escaping survives the trip.
  std::string odd = "Caf\u00e9 \"Quote\" \\ back\nline\t\r \U0001F600";
  ASSERT_EQ(server->send("PUT", path, json{{"name", odd}, {"description", odd}, {"tax_rate", 7.125}}, token).status, 200);
  EXPECT_EQ(after()["name"], odd);
  EXPECT_EQ(after()["description"], odd);
  EXPECT_EQ(after()["tax_rate"], 7.125);

  // Refused with 422: a negative price, a price as a string, availability as a number, and
  // non-numeric stock.
  for (const json& bad : {json{{"price", -1}}, json{{"price", "4.00"}}, json{{"available", 1}}, json{{"stock", "many"}}})
    EXPECT_EQ(server->send("PUT", path, bad, token).status, 422) << bad;
  // An id that is not a number gives 404, just like an id that does not exist.
  EXPECT_EQ(server->send("PUT", "/pos/menu-items/abc", json{{"price", 1}}, token).status, 404);
  EXPECT_EQ(server->send("PUT", "/pos/menu-items/999999", json{{"price", 1}}, token).status, 404);
}

// Sends broken bodies to every JSON route. Anything that is not an object must get a 4xx. Objects
// with wrong types, out-of-range numbers or control characters must not cause a 5xx.
TEST_F(DemoShop, MalformedInputIsAClientError) {
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"PUT", "/pos/settings"},           {"POST", "/pos/locations"},        {"PUT", "/pos/locations/1"},
      {"POST", "/pos/terminals"},         {"PUT", "/pos/terminals/1"},       {"POST", "/pos/terminals/heartbeat"},
      {"PATCH", "/pos/users/update"},     {"PATCH", "/pos/users/deactivate"}, {"POST", "/pos/users/verify-pin"},
      {"POST", "/pos/users/set-pin"},     {"PUT", "/pos/menu-items/1"},      {"POST", "/auth/login"},
      {"POST", "/pos/orders"},            {"PUT", "/pos/orders/1/status"},   {"POST", "/pos/orders/1/void"},
      {"POST", "/pos/orders/1/items"},    {"POST", "/pos/receipts"},         {"POST", "/pos/receipts/1/email"}};
  // Not an object at all: always refused.
  const std::vector<std::string> not_objects = {"", "not json", "[]", "null", "{\"id\":", "\"text\"",
                                                std::string(100000, '[') + std::string(100000, ']')};
  // Objects with wrong, hostile or absurd values: refused or ignored, never a crash.
  const std::vector<std::string> odd_objects = {
      "{\"id\":{}}", "{\"id\":-3,\"terminal_id\":1e400}",
      R"({"location_id":"1; DROP TABLE accounts","user_id":[1],"pin":1234,"name":{"a":1},"branch_id":1.5})",
      R"({"id":99999999999999999999,"price":1e308,"stock":-1e309,"features":[],"theme":null})",
      R"({"name":"\u0000\ud800","email":"\u0000","password":"\u0000"})"};
  // Uses the raw http helper so the body goes out exactly as written, with the owner token and the
  // staff session attached.
  auto call = [&](const std::string& method, const std::string& path, const std::string& body) {
    return http(server->port(), method, path, body,
                {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}, {"X-Staff-Session", staff}});
  };
  for (const auto& [method, path] : routes) {
    for (const auto& body : not_objects) {
      auto r = call(method, path, body);
      EXPECT_GE(r.status, 400) << method << " " << path << " " << body.substr(0, 40);
      EXPECT_LT(r.status, 500) << method << " " << path << " " << body.substr(0, 40) << " -> " << r.body;
    }
    for (const auto& body : odd_objects) {
      auto r = call(method, path, body);
      EXPECT_LT(r.status, 500) << method << " " << path << " " << body << " -> " << r.body;
    }
  }
  // The injection-like string and the odd names did not rename the first location.
  EXPECT_EQ(server->get("/pos/locations", token).js()["locations"][0]["name"], "Main Street");
  // 2 << 20 is 2097152 bytes (2 MiB). That is over the body limit, so the server answers 413 and
  // keeps serving.
  auto huge = http(server->port(), "POST", "/pos/locations", std::string(2 << 20, 'x'), {{"Authorization", "Bearer " + token}});
  EXPECT_EQ(huge.status, 413);
  EXPECT_EQ(server->get("/pos/locations", token).status, 200);  // still serving
}

TEST_F(DemoShop, CorsNamesOnlyTheAllowedOrigin) {
  std::string own = "http://127.0.0.1:" + std::to_string(server->port());
  for (const std::string& origin : {std::string("halvo://localhost"), own}) {
    auto pre = http(server->port(), "OPTIONS", "/pos/menu-items/1", "",
                    {{"Origin", origin}, {"Access-Control-Request-Method", "PUT"},
                     {"Access-Control-Request-Headers", "authorization,content-type"}});
    EXPECT_EQ(pre.status, 204) << origin;
    // An allowed origin is echoed back exactly, never as a wildcard, because credentials are
    // allowed.
    EXPECT_EQ(pre.header("access-control-allow-origin"), origin);
    EXPECT_EQ(pre.header("access-control-allow-credentials"), "true");
    EXPECT_NE(pre.header("access-control-allow-methods").find("PUT"), std::string::npos);
    EXPECT_NE(pre.header("access-control-allow-headers").find("Authorization"), std::string::npos);
    auto get = server->get("/pos/menu-items", token, {{"Origin", origin}});
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.header("access-control-allow-origin"), origin);
  }
  // The browser's view of this very service, under another address, is not foreign.
  auto lan = http(server->port(), "PUT", "/pos/settings", R"({"theme":"slate"})",
                  {{"Host", "192.168.1.10:8080"}, {"Origin", "http://192.168.1.10:8080"},
                   {"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}, {"X-Staff-Session", staff}});
  EXPECT_EQ(lan.status, 200);
  for (std::string origin : {"http://evil.test", "halvo://localhost.evil.test", "null", "http://127.0.0.1"}) {
    auto pre = http(server->port(), "OPTIONS", "/pos/menu-items", "", {{"Origin", origin}, {"Access-Control-Request-Method", "GET"}});
    EXPECT_EQ(pre.status, 403) << origin;
    EXPECT_FALSE(pre.has_header("access-control-allow-origin")) << origin;
    // The request itself is refused too: a page elsewhere must not drive the API blind.
    auto put = server->send("PUT", "/pos/menu-items/1", json{{"price", 0.01}}, token, {{"Origin", origin}});
    EXPECT_EQ(put.status, 403) << origin;
    EXPECT_FALSE(put.has_header("access-control-allow-origin")) << origin;
  }
  // The refused PUTs did not change the price.
  EXPECT_NE(server->get("/pos/menu-items", token).js()["items"][0]["price"], 0.01);
}

// Writes that were acknowledged must survive an abrupt kill of the server: locations, a menu
// price, settings and a PIN.
TEST_F(DemoShop, AcknowledgedWritesSurviveKill9) {
  std::vector<int64_t> locations;
  for (int i = 0; i < 15; ++i) {
    auto r = server->send("POST", "/pos/locations", json{{"name", "Shop " + std::to_string(i)}}, token);
    ASSERT_EQ(r.status, 201);
    locations.push_back(r.js()["id"]);
  }
  ASSERT_EQ(server->send("PUT", "/pos/menu-items/1", json{{"price", 12.34}, {"stock", 3}}, token).status, 200);
  ASSERT_EQ(server->send("PUT", "/pos/settings", json{{"receipt_footer", "Durable"}}, token).status, 200);
  ASSERT_EQ(server->send("POST", "/pos/users/set-pin", json{{"user_id", 1}, {"location_id", 1}, {"pin", "7391"}, {"account_password", kOwnerPassword}}, token).status, 200);
  server->kill9();

  // kill9 has already ended the old process, so the new server opens the same directory without
  // waiting on it.
  server = std::make_unique<Server>(dir.path());
  auto locs = server->get("/pos/locations", token).js()["locations"];
  ASSERT_EQ(locs.size(), 16u);
  // Index 0 is the demo's Main Street, so the 15 new locations start at index 1, in the order they
  // were created.
  for (std::size_t i = 0; i < locations.size(); ++i) EXPECT_EQ(locs[i + 1]["id"], locations[i]);
  auto menu = server->get("/pos/menu-items", token).js();
  auto& item = menu["items"];
  auto one = std::find_if(item.begin(), item.end(), [](const json& i) { return i["id"] == 1; });
  EXPECT_EQ((*one)["price"], 12.34);
  EXPECT_EQ(server->get("/pos/settings", token).js()["settings"]["receipt_footer"], "Durable");
  EXPECT_EQ(server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 1}, {"pin", "7391"}}, token).status, 200);
}

// Serves the client build from dir/client. Unknown page paths, and paths that try to climb out of
// that folder, get index.html with a strict content security policy. API paths never fall back to
// the page.
TEST_F(DemoShop, ServesTheClientBuildWithFallbackAndPolicy) {
  std::filesystem::create_directories(dir.path() + "/client/assets");
  std::ofstream(dir.path() + "/client/index.html") << "<!doctype html><div id=root></div>";
  std::ofstream(dir.path() + "/client/assets/app-1.js") << "console.log(1)";
  std::ofstream(dir.path() + "/secret.txt") << "outside";

  // Both the plain and the percent-encoded "../" paths must return index.html, never secret.txt
  // from the parent directory.
  for (const char* path : {"/", "/tables", "/payment/17", "/assets/../../secret.txt", "/%2e%2e/secret.txt"}) {
    auto r = server->get(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, "<!doctype html><div id=root></div>") << path;
    EXPECT_EQ(r.header("content-type").rfind("text/html", 0), 0u) << path;
    auto csp = r.header("content-security-policy");
    EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
    EXPECT_NE(csp.find("frame-src 'none'"), std::string::npos);
  }
  auto js = server->get("/assets/app-1.js");
  EXPECT_EQ(js.body, "console.log(1)");
  EXPECT_EQ(js.header("content-type").rfind("text/javascript", 0), 0u);
  // API paths never fall back to the page.
  EXPECT_EQ(server->get("/pos/anything").status, 401);
  EXPECT_EQ(server->get("/business/other", token).status, 404);

  // The runtime config builds its URLs from the address the server listens on, and lists no
  // devices unless some are configured.
  auto rc = server->get("/runtime-config").js();
  std::string base = "http://127.0.0.1:" + std::to_string(server->port());
  EXPECT_EQ(rc["urls"]["api"], base + "/");
  EXPECT_EQ(rc["urls"]["auth"], base + "/signin");
  EXPECT_EQ(rc["urls"]["upload"], base + "/upload");
  EXPECT_EQ(rc["devices"], json::object());

  // A demo names its virtual printer to tills.
  server.reset();
  // With --demo-printer, the config lists a network receipt printer whose host and port come from
  // the flag's value.
  server = std::make_unique<Server>(dir.path(), std::vector<std::string>{"--demo-printer", "127.0.0.1:9100"});
  EXPECT_EQ(server->get("/runtime-config").js()["devices"]["receipt_printer"],
            (json{{"transport", "network"}, {"host", "127.0.0.1"}, {"port", 9100}}));
}

}  // namespace
}  // namespace halvo_test
