// Register sessions, cash movements and the day summary, on a real service
// process; and who at the till may void.
#include <filesystem>

#include "domains/reports/routes.hpp"
#include "fixture.hpp"

namespace halvo_test {
namespace {

// Every request goes out under the demo owner's token; h can carry extra headers such as
// X-Staff-Session, and a non-empty key adds an Idempotency-Key.
class Register : public DemoShop {
 protected:
  Response post(const std::string& path, const json& body, const std::string& key = "", Headers h = {}) {
    if (!key.empty()) h.emplace_back("Idempotency-Key", key);
    return server->send("POST", path, body, token, h);
  }
  // A paid cash sale of one line at the demo till.
  void cash_sale(double amount) {
    // An ASSERT inside a void helper returns only from the helper, so a failed sale does not by
    // itself stop the calling test.
    auto o = post("/pos/orders", {{"location_id", 1}, {"items", json::array({{{"menu_item_id", 1}, {"name", "Sale"}, {"quantity", 1}, {"unit_price", amount}}})}});
    ASSERT_EQ(o.status, 201) << o.body;
    auto r = post("/pos/orders/" + std::to_string(o.js()["id"].get<int64_t>()) + "/payment",
                  {{"payment_method", "cash"}, {"amount_paid", amount}, {"terminal_id", 1}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // Takes the first listed session; tests call it while only one session exists.
  json open_session() { return server->get("/pos/sessions", token).js()["sessions"][0]; }
};

// Expected drawer cash is float 200 + cash sale 35.50 − drop 100 + paid-in 10 = 145.50; closing
// with 140 leaves a variance of −5.50.
TEST_F(Register, FloatSaleDropPaidInThenCloseShort) {
  auto opened = post("/pos/sessions/open", {{"terminal_id", 1}, {"opening_float", 200}}, "open-1");
  ASSERT_EQ(opened.status, 201) << opened.body;
  int64_t sid = opened.js()["id"];
  EXPECT_EQ(opened.js()["status"], "open");
  EXPECT_EQ(opened.js()["location_id"], 1);
  // A second open answers the session the terminal already has.
  auto twice = post("/pos/sessions/open", {{"terminal_id", 1}, {"opening_float", 50}});
  EXPECT_EQ(twice.status, 200);
  EXPECT_EQ(twice.js()["id"], sid);
  EXPECT_EQ(twice.js()["already_open"], true);

  cash_sale(35.5);
  // As the till sends them: the open session's id, or 0 from its parked queue.
  auto drop = post("/pos/cash/drop", {{"branch_id", 1}, {"terminal_id", 1}, {"session_id", sid}, {"employee_id", 2}, {"amount", 100}, {"reason", "Safe"}}, "drop-1");
  ASSERT_EQ(drop.status, 201) << drop.body;
  EXPECT_EQ(drop.js()["type"], "drop");
  // Repeating drop-1 replays the stored answer; the movement list below holds one drop, not two.
  EXPECT_EQ(post("/pos/cash/drop", {{"branch_id", 1}, {"terminal_id", 1}, {"session_id", sid}, {"employee_id", 2}, {"amount", 100}, {"reason", "Safe"}}, "drop-1").body,
            drop.body);
  // session_id 0 with terminal 1 resolves to that terminal's open session, and a null reason is
  // accepted.
  auto paid_in = post("/pos/cash/adjust", {{"branch_id", 1}, {"terminal_id", 1}, {"session_id", 0}, {"employee_id", 2}, {"amount", 10}, {"reason", nullptr}});
  ASSERT_EQ(paid_in.status, 201) << paid_in.body;
  EXPECT_EQ(paid_in.js()["session_id"], sid);
  EXPECT_EQ(paid_in.js()["type"], "paid_in");
  EXPECT_EQ(paid_in.js()["expected_cash"], 145.5);

  auto s = open_session();
  EXPECT_EQ(s["status"], "open");
  EXPECT_EQ(s["cash_sales"], 35.5);
  EXPECT_EQ(s["expected_cash"], 145.5);
  auto moves = server->get("/pos/cash/movements?session_id=" + std::to_string(sid), token).js()["movements"];
  // Two movements: the drop and the paid-in, whose action is adjust.
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0]["amount"], 100);
  EXPECT_EQ(moves[1]["action"], "adjust");

  // A close needs closing_float as a non-negative number.
  for (const json& bad : {json::object(), json{{"closing_float", -1}}, json{{"closing_float", "lots"}}})
    EXPECT_EQ(post("/pos/sessions/" + std::to_string(sid) + "/close", bad).status, 422) << bad.dump();
  auto closed = post("/pos/sessions/" + std::to_string(sid) + "/close", {{"closing_float", 140}, {"expected", 145.5}, {"variance", -5.5}}, "close-1");
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(closed.js()["status"], "closed");
  EXPECT_EQ(closed.js()["expected_cash"], 145.5);
  EXPECT_EQ(closed.js()["closing_float"], 140);
  // −5.50 is the closing float of 140 less the expected 145.50.
  EXPECT_EQ(closed.js()["variance"], -5.5);
  EXPECT_EQ(post("/pos/sessions/" + std::to_string(sid) + "/close", {{"closing_float", 140}, {"expected", 145.5}, {"variance", -5.5}}, "close-1").body,
            closed.body);
  // Without the key, a second close is a new request and is refused with SESSION_CLOSED; a pickup
  // naming the closed session gets the same code.
  EXPECT_EQ(post("/pos/sessions/" + std::to_string(sid) + "/close", {{"closing_float", 150}}).js()["code"], "SESSION_CLOSED");
  EXPECT_EQ(post("/pos/cash/pickup", {{"session_id", sid}, {"amount", 5}, {"reason", "late"}}).js()["code"], "SESSION_CLOSED");
  // By terminal with session 0 there is no open session to resolve to, hence NO_OPEN_SESSION.
  EXPECT_EQ(post("/pos/cash/pickup", {{"terminal_id", 1}, {"session_id", 0}, {"amount", 5}, {"reason", "x"}}).js()["code"], "NO_OPEN_SESSION");
  EXPECT_TRUE(server->get("/pos/sessions/current?terminal_id=1", token).js()["session"].is_null());

  // The day's figures, from the service's own records.
  auto voided = post("/pos/orders", {{"location_id", 1}, {"items", json::array({{{"menu_item_id", 1}, {"name", "Oops"}, {"quantity", 1}, {"unit_price", 4}}})}});
  ASSERT_EQ(post("/pos/orders/" + std::to_string(voided.js()["id"].get<int64_t>()) + "/void", {{"reason", "wrong"}}).status, 200);
  // Only the paid 35.50 sale counts toward sales and order_count; the voided 4.00 order shows as
  // voids 4, and the drawer figures repeat the session's float, drop, paid-in and expected cash.
  auto day = server->get("/pos/day-summary", token).js();
  EXPECT_EQ(day["timezone"], "UTC");
  EXPECT_EQ(day["gross_sales"], 35.5);
  EXPECT_EQ(day["net_sales"], 35.5);
  EXPECT_EQ(day["order_count"], 1);
  EXPECT_EQ(day["average_ticket"], 35.5);
  EXPECT_EQ(day["voids"], 4);
  EXPECT_EQ(day["cash_drops"], 100);
  EXPECT_EQ(day["paid_ins"], 10);
  EXPECT_EQ(day["opening_float"], 200);
  EXPECT_EQ(day["closing_cash"], 145.5);
  // A date with no activity reports zeros and echoes its date.
  auto other_day = server->get("/pos/day-summary?date=2001-02-03", token).js();
  EXPECT_EQ(other_day["date"], "2001-02-03");
  EXPECT_EQ(other_day["gross_sales"], 0);
  // Impossible dates, words and unpadded fields are each refused with 422.
  for (auto bad : {"2001-02-30", "yesterday", "2001-2-3"}) EXPECT_EQ(server->get(std::string("/pos/day-summary?date=") + bad, token).status, 422);
}

// The session is opened first so that each refusal below comes from the missing staff member, not
// a missing session; an empty X-Staff-Session counts as nobody signed in at the till.
TEST_F(Register, TheDrawerNeedsSomeoneAtTheTill) {
  ASSERT_EQ(post("/pos/sessions/open", {{"terminal_id", 1}}).status, 201);
  Headers nobody = {{"X-Staff-Session", ""}};
  struct Case {
    std::string path;
    json body;
  };
  for (const auto& c : std::vector<Case>{{"/pos/sessions/open", {{"terminal_id", 1}}},
                                         {"/pos/cash/drop", {{"terminal_id", 1}, {"amount", 5}, {"reason", "x"}}},
                                         {"/pos/cash/pickup", {{"terminal_id", 1}, {"amount", 5}, {"reason", "x"}}},
                                         {"/pos/cash/adjust", {{"terminal_id", 1}, {"amount", 5}, {"reason", "x"}}},
                                         {"/pos/sessions/1/close", {{"closing_float", 0}}}}) {
    // Every drawer action, open and close included, answers 403 with STAFF_SESSION_REQUIRED.
    auto r = post(c.path, c.body, "", nobody);
    EXPECT_EQ(r.status, 403) << c.path;
    EXPECT_EQ(r.js()["code"], "STAFF_SESSION_REQUIRED") << c.path;
  }
  // A cashier may work the drawer.
  auto cashier = server->send("POST", "/pos/users/verify-pin", {{"location_id", 1}, {"user_id", 3}, {"pin", "2222"}}, token);
  Headers at_till = {{"X-Staff-Session", cashier.js()["staff_session"].get<std::string>()}};
  auto drop = post("/pos/cash/drop", {{"terminal_id", 1}, {"amount", 5}, {"reason", "x"}}, "", at_till);
  EXPECT_EQ(drop.status, 201) << drop.body;
  EXPECT_EQ(drop.js()["pos_user_id"], cashier.js()["pos_user_id"]);  // the cashier, not the till's account
}

// Voiding an order, voiding a line and reopening a paid order are decided by the staff member
// signed in at the till, not by the account behind the token.
TEST_F(Register, VoidAndReopenGoByTheStaffMembersRightToVoid) {
  auto make = [&] {
    return post("/pos/orders", {{"location_id", 1}, {"items", json::array({{{"menu_item_id", 1}, {"name", "Tea"}, {"quantity", 1}, {"unit_price", 3}}})}}).js();
  };
  auto cashier = server->send("POST", "/pos/users/verify-pin", {{"location_id", 1}, {"user_id", 3}, {"pin", "2222"}}, token);
  Headers as_cashier = {{"X-Staff-Session", cashier.js()["staff_session"].get<std::string>()}};
  auto o = make();
  std::string path = "/pos/orders/" + std::to_string(o["id"].get<int64_t>());
  std::string line = path + "/items/" + std::to_string(o["items"][0]["id"].get<int64_t>());
  // The owner's account with a cashier at the till: refused, with a code.
  for (auto r : {post(path + "/void", {{"reason", "x"}}, "", as_cashier),
                 server->send("DELETE", line, nullptr, token, as_cashier)}) {
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.js()["code"], "STAFF_CAPABILITY_REQUIRED");
    // The refusal carries a fixed code and this exact message.
    EXPECT_EQ(r.js()["message"], "You don't have permission to void orders. A manager or store manager must sign in.");
  }
  // A member's account with the manager at the till: allowed.
  auto member_id = create_account(dir.path(), {"--email", "m@demo.halvo.test", "--name", "Mo", "--role", "member", "--business-id", "1"}, "Member-Pass-1");
  auto member = server->login("m@demo.halvo.test", "Member-Pass-1");
  // The member is assigned to location 1 before a manager's staff session is attached to its
  // token.
  ASSERT_EQ(server->send("POST", "/pos/access/assign", {{"user_id", member_id}, {"location_id", 1}}, token).status, 200);
  // From here, requests under member go with the manager's staff session, so both voids below
  // succeed.
  server->use_staff_session(member, manager_session(member));
  EXPECT_EQ(server->send("DELETE", line, nullptr, member).status, 200);
  EXPECT_EQ(server->send("POST", path + "/void", {{"reason", "x"}}, member).status, 200);

  auto paid = make();
  std::string p2 = "/pos/orders/" + std::to_string(paid["id"].get<int64_t>());
  ASSERT_EQ(post(p2 + "/payment", {{"payment_method", "card"}, {"amount_paid", 3}}).status, 200);
  // Reopening a paid order with the cashier at the till is refused with the same code; the member
  // with the manager reopens it.
  auto refused = server->send("PUT", p2 + "/status", {{"status", "pending"}}, token, as_cashier);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.js()["code"], "STAFF_CAPABILITY_REQUIRED");
  EXPECT_EQ(server->send("PUT", p2 + "/status", {{"status", "pending"}}, member).js()["status"], "pending");
}

// Our order, open session, drop and paid cash sale are set up first, then probed with another
// business's token.
TEST_F(Register, AnotherBusinessReachesNoneOfIt) {
  auto o = post("/pos/orders", {{"location_id", 1}, {"customer_id", 7}, {"items", json::array({{{"menu_item_id", 1}, {"name", "Tea"}, {"quantity", 1}, {"unit_price", 3}}})}}).js();
  std::string order = std::to_string(o["id"].get<int64_t>());
  auto sid = std::to_string(post("/pos/sessions/open", {{"terminal_id", 1}, {"opening_float", 20}}).js()["id"].get<int64_t>());
  ASSERT_EQ(post("/pos/cash/drop", {{"session_id", std::stoll(sid)}, {"amount", 5}, {"reason", "x"}}).status, 201);
  auto paid = post("/pos/orders/" + order + "/payment", {{"payment_method", "cash"}, {"amount_paid", 3}});
  ASSERT_EQ(paid.status, 200);

  auto other = other_business();
  struct Probe {
    std::string method, path;
    json body;
  };
  for (const auto& p : std::vector<Probe>{
           {"POST", "/pos/orders/" + order + "/payment", {{"payment_method", "cash"}, {"amount_paid", 3}}},
           {"POST", "/pos/orders/" + order + "/split", {{"parts", 2}}},
           {"POST", "/pos/sessions/open", {{"terminal_id", 1}}},
           {"POST", "/pos/sessions/" + sid + "/close", {{"closing_float", 0}}},
           {"GET", "/pos/cash/movements?session_id=" + sid, nullptr},
           {"POST", "/pos/cash/drop", {{"session_id", std::stoll(sid)}, {"amount", 5}, {"reason", "x"}}},
           {"POST", "/pos/cash/pickup", {{"terminal_id", 1}, {"amount", 5}, {"reason", "x"}}},
           {"POST", "/pos/cash/adjust", {{"branch_id", 1}, {"amount", 5}, {"reason", "x"}}},
           {"POST", "/pos/loyalty/earn", {{"customer_id", 7}, {"points", 1}, {"order_id", o["id"]}}},
       }) {
    auto r = server->send(p.method, p.path, p.body, other);
    // Every probe, reads and writes alike, answers 404 as though the order or session did not
    // exist.
    EXPECT_EQ(r.status, 404) << p.method << " " << p.path << ": " << r.body;
  }
  EXPECT_TRUE(server->get("/pos/sessions", other).js()["sessions"].empty());
  EXPECT_TRUE(server->get("/pos/sessions/current", other).js()["session"].is_null());
  // Reads scoped to the other business see none of ours: no sessions, zero loyalty points for
  // customer 7 and zero day figures.
  EXPECT_EQ(server->get("/pos/loyalty/balance?customer_id=7", other).js()["points"], 0);
  auto day = server->get("/pos/day-summary", other).js();
  EXPECT_EQ(day["gross_sales"], 0);
  EXPECT_EQ(day["cash_drops"], 0);
  EXPECT_EQ(day["opening_float"], 0);
  // And nothing of ours changed.
  auto ours = server->get("/pos/sessions", token).js()["sessions"][0];
  EXPECT_EQ(ours["status"], "open");
  // 18 = float 20 − drop 5 + cash sale 3, so nothing from the probes reached our drawer.
  EXPECT_EQ(ours["expected_cash"], 18);
}

// day_bounds gives the UTC seconds of the date's first local midnight and of the next one, or
// nothing for a bad date.
TEST(DayBounds, LocalMidnightsOfTheBusinessZone) {
  using halvo_server::day_bounds;
  // +02:00 puts the local midnight two hours before the UTC one and UTC-5 five hours after it; an
  // empty zone counts as UTC.
  struct Case {
    std::string zone, date;
    int64_t from, to;
  };
  // 2026-07-01T00:00Z is 1782864000.
  std::vector<Case> cases = {
      {"UTC", "2026-07-01", 1782864000, 1782864000 + 86400},
      {"", "2026-07-01", 1782864000, 1782864000 + 86400},
      {"+02:00", "2026-07-01", 1782864000 - 7200, 1782864000 + 86400 - 7200},
      {"UTC-5", "2026-07-01", 1782864000 + 5 * 3600, 1782864000 + 86400 + 5 * 3600},
      {"Nowhere/Atlantis", "2026-07-01", 1782864000, 1782864000 + 86400},  // unknown: UTC
  };
  // Named zones are tested only where the system zone database holds Berlin.
  if (std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) {
    // Berlin summer time is two hours ahead of UTC; on 2026-03-29 the day starts at UTC+1 and ends
    // at UTC+2, hence −3600 and −7200.
    cases.push_back({"Europe/Berlin", "2026-07-01", 1782864000 - 7200, 1782864000 + 86400 - 7200});  // summer time
    // 2026-03-29 springs forward: a day of 23 hours.
    cases.push_back({"Europe/Berlin", "2026-03-29", 1774742400 - 3600, 1774742400 + 86400 - 7200});
  }
  for (const auto& c : cases) {
    auto b = day_bounds(c.date, c.zone);
    ASSERT_TRUE(b) << c.zone;
    EXPECT_EQ(b->first, c.from) << c.zone << " " << c.date;
    EXPECT_EQ(b->second, c.to) << c.zone << " " << c.date;
  }
  // 2026 is not a leap year, so February 29 is refused, as is a string that is no date.
  EXPECT_FALSE(day_bounds("2026-02-29", "UTC"));
  EXPECT_FALSE(day_bounds("../../etc", "UTC"));
}

}  // namespace
}  // namespace halvo_test
