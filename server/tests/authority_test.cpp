// The service decides what a till cannot: staff ranks, prices and discounts,
// order states, what a reopened order still owes, and where each record
// belongs. On a real service process.
#include <ctime>

#include "fixture.hpp"

namespace halvo_test {
namespace {

// Formats a time as UTC ISO-8601 with a Z suffix. For example, 0 becomes "1970-01-01T00:00:00Z",
// which is 20 characters and fits the 32-byte buffer.
std::string iso(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Builds one order line for menu item 1. update merges the extra keys, adding or replacing them,
// so espresso(1, {{"unit_price", 0.01}}) states a price.
json espresso(int qty = 1, json extra = json::object()) {  // 2.50 on the demo menu
  json l = {{"menu_item_id", 1}, {"quantity", qty}};
  l.update(extra);
  return l;
}

class Authority : public DemoShop {
 protected:
  // A member account of the demo business, assigned as given (or nowhere).
  std::string member(const std::string& email, std::optional<json> assignment) {
    // The account gets password "Pass-" plus the email. If no assignment is given it belongs to no
    // location, and the owner's token does the assigning.
    auto id = create_account(dir.path(), {"--email", email, "--name", "M", "--role", "member", "--business-id", "1"}, "Pass-" + email);
    if (assignment) {
      (*assignment)["user_id"] = id;
      EXPECT_EQ(server->send("POST", "/pos/access/assign", *assignment, token).status, 200);
    }
    return server->login(email, "Pass-" + email);
  }
  std::string pin_session(const std::string& bearer, int64_t location, int64_t user, const std::string& pin) {
    auto r = server->send("POST", "/pos/users/verify-pin", json{{"location_id", location}, {"user_id", user}, {"pin", pin}}, bearer);
    EXPECT_EQ(r.status, 200) << r.body;
    // Returns an empty string when the verify-pin reply has no staff_session, after recording a
    // failed expectation.
    return r.js().value("staff_session", "");
  }
  Response sale(const json& items, const std::string& bearer, json extra = json::object(), const Headers& h = {}) {
    json body = {{"location_id", 1}, {"items", items}};
    // Extra keys are merged after location_id and items, so a caller can add fields such as
    // rung_up_at or session_id, or replace either default.
    body.update(extra);
    return server->send("POST", "/pos/orders", body, bearer, h);
  }
  Response charge(int64_t id, const json& body, const std::string& bearer = "") {
    // An empty bearer means the fixture's owner token.
    return server->send("POST", "/pos/orders/" + std::to_string(id) + "/payment", body, bearer.empty() ? token : bearer);
  }
  // The staff record id of a person at location 1.
  int64_t record_of(int64_t user_id) {
    // Staff records and user ids are different numbers. This looks up the location-1 entry whose
    // user_id matches. If none matches it records a non-fatal failure and returns 0.
    const json users = server->get("/pos/users?location_id=1", token).js()["users"];
    for (const auto& u : users)
      if (u["user_id"] == user_id) return u["id"];
    ADD_FAILURE() << "no staff record for user " << user_id;
    return 0;
  }
};

TEST_F(Authority, NoOneClaimsOrEditsTheStaffRecordOfSomeoneWhoOutranksThem) {
  auto none = member("none@demo.halvo.test", json{{"location_id", 1}});
  auto set_owner_pin = [&](const json& extra, const Headers& h = {}) {
    json body = {{"location_id", 1}, {"user_id", 1}, {"pin", "9999"}};
    body.update(extra);
    return server->send("POST", "/pos/users/set-pin", body, none, h);
  };
  // The member's own password does not plant the owner's PIN, nor does a manager's approval.
  EXPECT_EQ(set_owner_pin({{"account_password", "Pass-none@demo.halvo.test"}}).status, 403);
  EXPECT_EQ(set_owner_pin(json::object(), {{"X-Staff-Session", manager_session(none, true)}}).status, 403);
  // 9999 still opens no session as the owner, so neither refused request stored it.
  EXPECT_EQ(server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 1}, {"pin", "9999"}}, none).status, 409);
  // The owner's password, typed at that till, does.
  EXPECT_EQ(set_owner_pin({{"account_password", kOwnerPassword}}).status, 200);

  // A member who manages staff, with the manager at the till, edits a manager but not the owner.
  auto staff_admin = member("pos@demo.halvo.test", json{{"location_id", 1}, {"can_manage_pos_users", true}});
  server->use_staff_session(staff_admin, manager_session(staff_admin));
  const int64_t owner_record = record_of(1), maria = record_of(2);
  // The update route is tried under all three methods it accepts, and each must refuse the owner's
  // record.
  for (const char* method : {"PUT", "PATCH", "POST"}) {
    auto reset = server->send(method, "/pos/users/update", json{{"id", owner_record}, {"pin", "4826"}}, staff_admin);
    EXPECT_EQ(reset.status, 403) << method;
  }
  EXPECT_EQ(server->send("POST", "/pos/users/deactivate", json{{"id", owner_record}}, staff_admin).status, 403);
  // After the refusals, 9999 still opens the owner's session, so the attempted reset to 4826 never
  // landed.
  EXPECT_EQ(pin_session(none, 1, 1, "9999").empty(), false);  // the owner's PIN is still the owner's
  auto maria_edit = server->send("PUT", "/pos/users/update", json{{"id", maria}, {"name", "Maria M"}}, staff_admin);
  EXPECT_EQ(maria_edit.status, 200) << maria_edit.body;
  // The owner may change their own record.
  EXPECT_EQ(server->send("PUT", "/pos/users/update", json{{"id", owner_record}, {"pin", "4826"}}, token).status, 200);
}

TEST_F(Authority, TheServicePricesEveryLineAndHoldsDiscountsToThePersonsRights) {
  auto till = server->login(kOwnerEmail, kOwnerPassword);  // nobody signed in at the till
  auto plain = sale(json::array({espresso(2)}), till);
  ASSERT_EQ(plain.status, 201) << plain.body;
  // 2 × 2.50 = 5.0. The line keeps the menu's name and price with no override recorded.
  EXPECT_EQ(plain.js()["total"], 5.0);
  EXPECT_EQ(plain.js()["items"][0]["name"], "Espresso");
  EXPECT_EQ(plain.js()["items"][0]["menu_price"], 2.5);
  EXPECT_TRUE(plain.js()["items"][0]["price_override_by"].is_null());

  auto cashier = server->login(kOwnerEmail, kOwnerPassword);
  server->use_staff_session(cashier, pin_session(cashier, 1, 3, "2222"));
  // Lee is a manager who may discount up to 15%, signed in at a till through their PIN 5151.
  auto limited = server->send("POST", "/pos/users",
                              json{{"name", "Lee"}, {"location_id", 1}, {"role", "manager"}, {"can_apply_discount", true},
                                   {"max_discount_pct", 15}, {"pin", "5151"}},
                              token);
  ASSERT_EQ(limited.status, 201) << limited.body;
  auto lee = server->login(kOwnerEmail, kOwnerPassword);
  server->use_staff_session(lee, pin_session(lee, 1, limited.js()["user_id"], "5151"));

  // bearer is a reference to the local token strings, which outlive the case table.
  struct Case {
    const char* what;
    json line;
    const std::string& bearer;
    int status;
    std::string code;
  };
  // The limit is measured against the menu price of 2.50. A price of 2.00 is 20% off. A price of
  // 2.30 with 10% off gives 2.07, or 17.2% off in all. Both exceed 15%, while 15% exactly passes.
  // Stating the menu price itself is not an override.
  const std::vector<Case> cases = {
      {"0.01 with nobody at the till", espresso(1, {{"unit_price", 0.01}}), till, 403, "STAFF_SESSION_REQUIRED"},
      {"0.01 by a cashier", espresso(1, {{"unit_price", 0.01}}), cashier, 403, "STAFF_CAPABILITY_REQUIRED"},
      {"a dearer price by a cashier", espresso(1, {{"unit_price", 9}}), cashier, 403, "STAFF_CAPABILITY_REQUIRED"},
      {"100 % off with nobody at the till", espresso(1, {{"discount_pct", 100}}), till, 403, "STAFF_SESSION_REQUIRED"},
      {"100 % off by a cashier", espresso(1, {{"discount_pct", 100}}), cashier, 403, "STAFF_CAPABILITY_REQUIRED"},
      {"50 % off by a manager held to 15 %", espresso(1, {{"discount_pct", 50}}), lee, 403, "DISCOUNT_LIMIT"},
      {"2.00 for 2.50 (20 % off) by them", espresso(1, {{"unit_price", 2}}), lee, 403, "DISCOUNT_LIMIT"},
      {"10 % off a 2.30 price, 17 % in all", espresso(1, {{"unit_price", 2.3}, {"discount_pct", 10}}), lee, 403, "DISCOUNT_LIMIT"},
      {"an unknown menu item", json{{"menu_item_id", 99999}, {"quantity", 1}}, till, 404, ""},
      {"no menu item", json{{"name", "Custom"}, {"quantity", 1}, {"unit_price", 1}}, till, 422, ""},
      {"15 % off by them", espresso(1, {{"discount_pct", 15}}), lee, 201, ""},
      {"the menu price, stated", espresso(1, {{"unit_price", 2.5}}), cashier, 201, ""},
  };
  // Each case runs twice: as a new sale, and as an addition to the plain order. Success there is
  // 200, not 201, but refusals must match.
  for (const auto& c : cases) {
    auto r = sale(json::array({c.line}), c.bearer);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (!c.code.empty()) EXPECT_EQ(r.js().value("code", ""), c.code) << c.what;
    // The same rules through the order's /items.
    auto added = server->send("POST", "/pos/orders/" + std::to_string(plain.js()["id"].get<int64_t>()) + "/items",
                              json{{"items", json::array({c.line})}}, c.bearer);
    EXPECT_EQ(added.status, c.status == 201 ? 200 : c.status) << c.what << " (items): " << added.body;
  }
  EXPECT_EQ(sale(json::array({espresso(1, {{"discount_pct", 50}})}), lee).js()["message"], "Your discount limit is 15%");
  // Another business's menu item is not found: the other shop has none of this menu.
  auto other = other_business();
  // The other business's request gives no location_id.
  auto foreign = server->send("POST", "/pos/orders", json{{"items", json::array({espresso()})}}, other);
  EXPECT_EQ(foreign.status, 404) << foreign.body;

  // An override by someone allowed is kept on the line: who, and the menu's price.
  auto overridden = sale(json::array({espresso(1, {{"unit_price", 0.01}})}), token);
  ASSERT_EQ(overridden.status, 201) << overridden.body;
  const json line = overridden.js()["items"][0];
  EXPECT_EQ(line["unit_price"], 0.01);
  EXPECT_EQ(line["menu_price"], 2.5);
  // price_override_by holds a staff record id, the one found for user 2, not a user id.
  EXPECT_EQ(line["price_override_by"], record_of(2));
  // Reading the order back returns the same line, so the override fields are stored and not only
  // echoed.
  EXPECT_EQ(server->get("/pos/orders/" + std::to_string(overridden.js()["id"].get<int64_t>()), token).js()["items"][0], line);
}

TEST_F(Authority, AnOfflineSaleReplayedAfterAPriceChangeKeepsItsPrice) {
  const std::time_t now = std::time(nullptr);
  // The menu price goes from 2.50 to 3.00 before the replay arrives.
  ASSERT_EQ(server->send("PUT", "/pos/menu-items/1", json{{"price", 3.0}}, token).status, 200);
  auto till = server->login(kOwnerEmail, kOwnerPassword);
  // Rung up a minute ago at 2.50, offline; it reaches the service only now.
  auto replay = sale(json::array({espresso(1, {{"unit_price", 2.5}})}), till, {{"rung_up_at", iso(now - 60)}},
                     {{"Idempotency-Key", "offline-sale-1"}});
  // The stated 2.50 matches the menu price at rung_up_at, so it is accepted as the menu price and
  // not treated as an override.
  ASSERT_EQ(replay.status, 201) << replay.body;
  EXPECT_EQ(replay.js()["total"], 2.5);
  EXPECT_EQ(replay.js()["items"][0]["menu_price"], 2.5);
  // Rung up now, the new price; the old one is an override.
  EXPECT_EQ(sale(json::array({espresso()}), till).js()["total"], 3.0);
  // Without a rung_up_at, 2.50 is below today's 3.00. A sign-in with nobody at the till may not
  // override, so this gets 403.
  EXPECT_EQ(sale(json::array({espresso(1, {{"unit_price", 2.5}})}), till).status, 403);
  // The time stated is bounded to the window a replay is kept for.
  for (const json& bad : {json(iso(now - 40 * 86400)), json(iso(now + 3600)), json("yesterday"), json(1700000000)})
    EXPECT_EQ(sale(json::array({espresso()}), till, {{"rung_up_at", bad}}).status, 422) << bad;
}

TEST_F(Authority, OnlyAChargeMarksAnOrderPaidAndCancellingIsAVoid) {
  auto loose = member("loose@demo.halvo.test", std::nullopt);  // assigned nowhere
  auto none = member("none@demo.halvo.test", json{{"location_id", 1}});
  auto cashier = server->login(kOwnerEmail, kOwnerPassword);
  server->use_staff_session(cashier, pin_session(cashier, 1, 3, "2222"));
  // Two espressos for customer 7, a 5.00 order used through the whole test.
  auto made = sale(json::array({espresso(2)}), token, {{"customer_id", 7}}).js();
  const std::string path = "/pos/orders/" + std::to_string(made["id"].get<int64_t>());
  auto status = [&](const json& body, const std::string& bearer) { return server->send("PUT", path + "/status", body, bearer); };

  auto paid = status({{"status", "paid"}}, token);
  EXPECT_EQ(paid.status, 422);
  EXPECT_EQ(paid.js()["code"], "CHARGE_REQUIRED");
  // The unassigned member is refused any status change on this location's order, even a kitchen
  // one.
  EXPECT_EQ(status({{"status", "paid"}}, loose).status, 403);
  EXPECT_EQ(status({{"status", "ready"}}, loose).status, 403);
  EXPECT_EQ(status({{"status", "ready"}}, none).js()["status"], "ready");  // a kitchen state, at their location
  // Nothing was paid, so nothing earns points.
  auto earn = server->send("POST", "/pos/loyalty/earn", json{{"customer_id", 7}, {"order_id", made["id"]}, {"points", 5}}, token);
  // The order is unpaid, so a points claim against it is refused with 409 and the balance stays 0.
  EXPECT_EQ(earn.status, 409);
  EXPECT_EQ(server->get("/pos/loyalty/balance?customer_id=7", token).js()["points"], 0);

  // Cancelling first needs someone signed in at the till, then a capability the cashier lacks.
  // Even the owner must give a reason, or gets 422.
  EXPECT_EQ(status({{"status", "cancelled"}, {"reason", "x"}}, none).js()["code"], "STAFF_SESSION_REQUIRED");
  EXPECT_EQ(status({{"status", "cancelled"}, {"reason", "x"}}, cashier).js()["code"], "STAFF_CAPABILITY_REQUIRED");
  EXPECT_EQ(status({{"status", "cancelled"}}, token).status, 422);
  // None of the refused cancels moved the order from ready.
  EXPECT_EQ(server->get(path, token).js()["status"], "ready");
  auto cancelled = status({{"status", "cancelled"}, {"reason", "Walked out"}}, token);
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  EXPECT_EQ(cancelled.js()["status"], "cancelled");
  EXPECT_EQ(cancelled.js()["void_reason"], "Walked out");
  EXPECT_EQ(server->get("/pos/day-summary", token).js()["void_count"], 1);

  // A charge earns on what it took, once.
  int64_t sold = sale(json::array({espresso(2)}), token, {{"customer_id", 7}}).js()["id"];
  // 6.00 taken on a 5.00 order earns 6 points, so points follow the amount paid, extra included. A
  // later manual claim for the same order gets 422, and the balance stays 6.
  auto charged = charge(sold, {{"payment_method", "card"}, {"amount_paid", 6.0}});
  ASSERT_EQ(charged.status, 200) << charged.body;
  EXPECT_EQ(charged.js()["loyalty_points_earned"], 6);
  EXPECT_EQ(server->send("POST", "/pos/loyalty/earn", json{{"customer_id", 7}, {"order_id", sold}, {"points", 7}}, token).status, 422);
  EXPECT_EQ(server->get("/pos/loyalty/balance?customer_id=7", token).js()["points"], 6);
}

TEST_F(Authority, AReopenedOrderIsChargedOnlyWhatIsStillDueAndCountsOnce) {
  // A drawer on terminal 1 is opened so the cash can be read back per session.
  auto opened = server->send("POST", "/pos/sessions/open", json{{"terminal_id", 1}, {"opening_float", 0}}, token);
  ASSERT_EQ(opened.status, 201) << opened.body;
  int64_t id = sale(json::array({espresso(2)}), token).js()["id"];
  const std::string path = "/pos/orders/" + std::to_string(id);
  ASSERT_EQ(charge(id, {{"payment_method", "cash"}, {"amount_paid", 5.0}}).status, 200);
  // After a full 5.00 cash charge, the order is put back to pending.
  ASSERT_EQ(server->send("PUT", path + "/status", json{{"status", "pending"}}, token).js()["status"], "pending");

  auto twice = charge(id, {{"payment_method", "cash"}, {"amount_paid", 5.0}});
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(twice.js()["code"], "NOTHING_DUE");
  // One more espresso raises the total from 5.00 to 7.50, leaving 2.50 due.
  ASSERT_EQ(server->send("POST", path + "/items", json{{"items", json::array({espresso()})}}, token).js()["total"], 7.5);
  // 2.00 is less than the 2.50 still due.
  EXPECT_EQ(charge(id, {{"payment_method", "cash"}, {"amount_paid", 2.0}}).js()["code"], "AMOUNT_TOO_LOW");
  // 3.00 paid against 2.50 due records order_total 2.50 and leaves 0.50 as tip.
  auto rest = charge(id, {{"payment_method", "cash"}, {"amount_paid", 3.0}});
  ASSERT_EQ(rest.status, 200) << rest.body;
  EXPECT_EQ(rest.js()["status"], "paid");
  EXPECT_EQ(rest.js()["payment"]["order_total"], 2.5);
  EXPECT_EQ(rest.js()["tip"], 0.5);

  // The order counts once, with gross 7.50. Cash sales are 5.00 + 3.00 = 8.00, tip included, both
  // for the day and in the terminal 1 session.
  auto day = server->get("/pos/day-summary", token).js();
  EXPECT_EQ(day["order_count"], 1);
  EXPECT_EQ(day["gross_sales"], 7.5);
  EXPECT_EQ(day["tips"], 0.5);
  EXPECT_EQ(day["cash_sales"], 8.0);
  EXPECT_EQ(server->get("/pos/sessions/current?terminal_id=1", token).js()["session"]["cash_sales"], 8.0);
}

TEST_F(Authority, EachLocationKeepsItsOrdersDrawersAndIds) {
  auto loc2 = server->send("POST", "/pos/locations", json{{"name", "Harbour"}}, token).js()["id"].get<int64_t>();
  auto term2 = server->send("POST", "/pos/terminals", json{{"branch_id", loc2}, {"name", "Harbour till"}}, token);
  ASSERT_EQ(term2.status, 201) << term2.body;
  // The owner's own PIN at the second location runs its drawer.
  ASSERT_EQ(server->send("POST", "/pos/users/set-pin",
                         json{{"location_id", loc2}, {"user_id", 1}, {"pin", "4242"}, {"account_password", kOwnerPassword}}, token)
                .status,
            200);
  auto harbour = server->login(kOwnerEmail, kOwnerPassword);
  // The Harbour drawer is opened by a sign-in whose staff session belongs to location 2.
  server->use_staff_session(harbour, pin_session(harbour, loc2, 1, "4242"));
  auto drawer2 = server->send("POST", "/pos/sessions/open", json{{"terminal_id", term2.js()["id"]}}, harbour);
  ASSERT_EQ(drawer2.status, 201) << drawer2.body;
  auto drawer1 = server->send("POST", "/pos/sessions/open", json{{"terminal_id", 1}}, token);
  ASSERT_EQ(drawer1.status, 201) << drawer1.body;
  const int64_t session2 = drawer2.js()["id"], session1 = drawer1.js()["id"];

  // A location-1 sale's cash cannot go into the other location's drawer.
  int64_t id = sale(json::array({espresso(2)}), token).js()["id"];
  // Location 2's drawer may not take location 1's cash, whether it is named by session or by
  // terminal.
  EXPECT_EQ(charge(id, {{"payment_method", "cash"}, {"amount_paid", 5.0}, {"session_id", session2}}).status, 422);
  EXPECT_EQ(charge(id, {{"payment_method", "cash"}, {"amount_paid", 5.0}, {"terminal_id", term2.js()["id"]}}).status, 422);
  EXPECT_EQ(sale(json::array({espresso()}), token, {{"session_id", session2}}).status, 422);
  // An unknown session id gets 404, which is different from another location's session getting
  // 422.
  EXPECT_EQ(sale(json::array({espresso()}), token, {{"session_id", 99999}}).status, 404);
  // Nor can a receipt record payments the order never had.
  auto fake = server->send("POST", "/pos/receipts", json{{"order_id", id}, {"payments", json::array({{{"method", "card"}, {"amount", 5}}})}}, token);
  EXPECT_EQ(fake.status, 422);
  EXPECT_EQ(fake.js()["code"], "PAYMENTS_NOT_RECORDED");
  ASSERT_EQ(charge(id, {{"payment_method", "cash"}, {"amount_paid", 5.0}, {"session_id", session1}}).status, 200);
  // Location 2's drawer still shows 0 cash sales after the location 1 charge.
  EXPECT_EQ(server->get("/pos/sessions/current?terminal_id=" + std::to_string(term2.js()["id"].get<int64_t>()), token)
                .js()["session"]["cash_sales"],
            0.0);
  auto receipt = server->send("POST", "/pos/receipts", json{{"order_id", id}}, token);
  ASSERT_EQ(receipt.status, 201) << receipt.body;
  // The receipt carries only the one recorded payment: 5.00 in cash.
  EXPECT_EQ(receipt.js()["payments"].size(), 1u);
  EXPECT_EQ(receipt.js()["payments"][0]["method"], "cash");
  EXPECT_EQ(receipt.js()["payments"][0]["amount"], 5.0);

  // A member of the other location sees and changes none of it.
  auto theirs = member("harbour@demo.halvo.test", json{{"location_id", loc2}});
  const std::string path = "/pos/orders/" + std::to_string(id);
  // The location 2 member is refused this order and its receipt outright. The list routes instead
  // show them none of it, and asking for location 1 is refused.
  EXPECT_EQ(server->get(path, theirs).status, 403);
  EXPECT_EQ(server->send("POST", path + "/hold", json::object(), theirs).status, 403);
  EXPECT_EQ(server->get("/pos/receipts/" + std::to_string(receipt.js()["id"].get<int64_t>()), theirs).status, 403);
  EXPECT_EQ(server->get("/pos/orders", theirs).js()["total"], 0);
  EXPECT_TRUE(server->get("/pos/receipts", theirs).js()["receipts"].empty());
  EXPECT_EQ(server->get("/pos/orders?location_id=1", theirs).status, 403);
  // A scoped route that finds no location refuses a member rather than skipping the check.
  EXPECT_EQ(server->send("POST", "/pos/orders", json{{"items", json::array({espresso()})}}, theirs).status, 403);

  // Another business's ids are not found.
  auto other = other_business();
  // Another business's session, order and customer ids all come back 404.
  EXPECT_EQ(server->send("POST", "/pos/orders", json{{"session_id", session1}, {"items", json::array({espresso()})}}, other).status, 404);
  EXPECT_EQ(server->send("POST", "/pos/receipts", json{{"order_id", id}}, other).status, 404);
  EXPECT_EQ(server->send("POST", "/pos/loyalty/earn", json{{"customer_id", 1}, {"order_id", id}, {"points", 1}}, other).status, 404);
}

}  // namespace
}  // namespace halvo_test
