/*
 * Exercises the order endpoints end to end against a running service from the DemoShop fixture:
 * create, list, fetch, void, pay, reopen, hold, kitchen, table moves, adding and voiding lines,
 * and events over the websocket. The Orders fixture wraps POST /pos/orders with an optional
 * Idempotency-Key and another token. It can also set up a second business by writing a menu row
 * straight into the SQLite file the service uses. The tests check that totals come from line
 * prices on the server, that order numbers stay gapless per business under concurrency and across
 * a kill, that keys replay one answer, and that bad input stores nothing.
 */
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "fixture.hpp"

namespace halvo_test {
namespace {

// Extra keys are merged last with update, so they replace the defaults: line("Tea", 2, 1,
// {{"quantity", 0}}) sends quantity 0.
json line(const std::string& name, double price, int qty = 1, json extra = json::object()) {
  json l = {{"menu_item_id", 1}, {"name", name}, {"quantity", qty}, {"unit_price", price}};
  l.update(extra);
  return l;
}

// The default pair prices at 2 × 4.50 + 3.25 = 12.25, the total several tests expect.
json order_body(json items = json::array({line("Latte", 4.5, 2), line("Bagel", 3.25)})) {
  return json{{"location_id", 1}, {"type", "takeaway"}, {"notes", ""}, {"items", std::move(items)}};
}

class Orders : public DemoShop {
 protected:
  // An empty key sends no Idempotency-Key header; an empty tok falls back to the fixture's token.
  Response create(const json& body, const std::string& key = "", const std::string& tok = "") {
    Headers h;
    if (!key.empty()) h.emplace_back("Idempotency-Key", key);
    return server->send("POST", "/pos/orders", body, tok.empty() ? token : tok, h);
  }
  json list(const std::string& query = "") { return server->get("/pos/orders" + query, token).js(); }
  // Reads "total", the count of all matching orders rather than the size of one page.
  int64_t count() { return list()["total"].get<int64_t>(); }

  // Another business, with one menu item of its own at 4.50: its token and the item's id.
  // Menus are seeded, not made over the API, so the test writes the row itself.
  std::pair<std::string, int64_t> other_shop() {
    // The returned value is used as the other business's bearer token.
    auto other = other_business();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((dir.path() + "/halvo.db").c_str(), &db), SQLITE_OK);
    // The running service has the same file open; the busy timeout waits up to ten seconds for its
    // lock instead of failing with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    // INSERT … SELECT finds the business through its owner's email, so the test needs no id, and
    // last_insert_rowid then yields the new item's id.
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT INTO menu_items (business_id, name, price_cents) "
                           "SELECT business_id, 'Latte', 450 FROM accounts WHERE email = 'owner@other.test'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    int64_t id = sqlite3_last_insert_rowid(db);
    sqlite3_close(db);
    return {other, id};
  }

  // A member account of the demo business: works the till, is no manager.
  std::string member() {
    // The account is made through create_account with the member role in business 1; its login
    // token is what the tests pass as mem.
    create_account(dir.path(), {"--email", "member@demo.halvo.test", "--name", "Max", "--role", "member", "--business-id", "1"},
                   "Member-Pass-1");
    return server->login("member@demo.halvo.test", "Member-Pass-1");
  }
};

TEST_F(Orders, CreateListGetVoidReopenRoundTrip) {
  auto body = order_body();
  body["customer_name"] = "Alice";
  // The server works the total out itself, 12.25 here, and echoes the figure the terminal sent
  // under client_totals.
  body["total"] = 999.99;  // the terminal's figure is kept, never used
  auto made = create(body);
  ASSERT_EQ(made.status, 201) << made.body;
  auto o = made.js();
  int64_t id = o["id"];
  EXPECT_EQ(o["order_id"], id);
  EXPECT_EQ(o["number"], 1);
  EXPECT_EQ(o["status"], "pending");
  EXPECT_EQ(o["total"], 12.25);
  EXPECT_EQ(o["client_totals"]["total"], 999.99);
  ASSERT_EQ(o["items"].size(), 2u);
  EXPECT_EQ(o["items"][0]["name"], "Latte");
  // A line total is quantity times price: 2 × 4.50.
  EXPECT_EQ(o["items"][0]["total"], 9.0);

  auto listed = list();
  EXPECT_EQ(listed["total"], 1);
  EXPECT_EQ(listed["orders"][0]["id"], id);
  EXPECT_EQ(listed["orders"][0]["customer_name"], "Alice");
  auto got = server->get("/pos/orders/" + std::to_string(id), token);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.js()["items"], o["items"]);

  // Void needs a manager and a reason; the member is refused and nothing changes.
  auto mem = member();
  std::string path = "/pos/orders/" + std::to_string(id);
  // The pending status read two lines down proves that neither refusal, 403 for the member and 422
  // without a reason, changed the order.
  EXPECT_EQ(server->send("POST", path + "/void", json{{"reason", "Mistake"}}, mem).status, 403);
  EXPECT_EQ(server->send("POST", path + "/void", json::object(), token).status, 422);
  EXPECT_EQ(server->get(path, token).js()["status"], "pending");
  auto voided = server->send("POST", path + "/void", json{{"reason", "Manager void"}}, token);
  ASSERT_EQ(voided.status, 200) << voided.body;
  EXPECT_EQ(voided.js()["status"], "voided");
  EXPECT_EQ(voided.js()["void_reason"], "Manager void");
  EXPECT_EQ(list("?status=voided")["total"], 1);
  // A voided order is final.
  EXPECT_EQ(server->send("PUT", path + "/status", json{{"status", "pending"}}, token).status, 409);

  // Paid, then reopened by a manager only.
  auto paid_id = std::to_string(create(order_body()).js()["id"].get<int64_t>());
  std::string p2 = "/pos/orders/" + paid_id;
  ASSERT_EQ(server->send("POST", p2 + "/payment", json{{"payment_method", "card"}, {"amount_paid", 12.25}}, token).js()["status"], "paid");
  // 409 marks a conflict with the order's state rather than a bad request.
  EXPECT_EQ(server->send("POST", p2 + "/void", json{{"reason", "x"}}, token).status, 409);  // refund instead
  // From paid, only a reopen to pending is allowed, and only by a manager: the member gets 403 and
  // ready conflicts with 409.
  EXPECT_EQ(server->send("PUT", p2 + "/status", json{{"status", "pending"}}, mem).status, 403);
  EXPECT_EQ(server->send("PUT", p2 + "/status", json{{"status", "ready"}}, token).status, 409);
  auto reopened = server->send("PUT", p2 + "/status", json{{"status", "pending"}}, token);
  ASSERT_EQ(reopened.status, 200) << reopened.body;
  EXPECT_EQ(reopened.js()["status"], "pending");
  // Reopening also clears the payment time.
  EXPECT_TRUE(reopened.js()["paid_at"].is_null());
  // A status request without a status means pending; unknown words are refused.
  EXPECT_EQ(server->send("PUT", p2 + "/status", json{{"status", "on_hold"}}, token).status, 422);
  // voided is a known status, yet it is refused here with 422, as on_hold is.
  EXPECT_EQ(server->send("PUT", p2 + "/status", json{{"status", "voided"}}, token).status, 422);
  EXPECT_EQ(server->get("/pos/orders/999", token).status, 404);
  // A non-numeric id answers 404, the same as an id that does not exist.
  EXPECT_EQ(server->get("/pos/orders/abc", token).status, 404);
}

TEST_F(Orders, TotalsAreWorkedOutFromTheLines) {
  struct Case {
    json items;
    double subtotal, discount, tax, total;
  };
  // Tax rates are the menu's: items 2, 3 and 5 are taxed at 8.875, 20 and 7 %.
  for (auto [item, rate] : {std::pair{2, 8.875}, std::pair{3, 20.0}, std::pair{5, 7.0}})
    ASSERT_EQ(server->send("PUT", "/pos/menu-items/" + std::to_string(item), json{{"tax_rate", rate}}, token).status, 200);
  // Case five traced: A is 2 × 2.50 = 5.00, taxed 7 % = 0.35; B is 3 × 1.99 = 5.97, and half off
  // 2.985 rounds to 2.99; subtotal 10.97, total 10.97 − 2.99 + 0.35 = 8.33.
  const std::vector<Case> cases = {
      // 0.1 three times is 0.30, not 0.30000000000000004.
      {json::array({line("Gum", 0.1, 3)}), 0.3, 0, 0, 0.3},
      // 13.50 less 10 % is 12.15; 8.875 % tax on that is 1.078… → 1.08.
      {json::array({line("Tea", 4.5, 3, {{"discount_pct", 10}, {"menu_item_id", 2}})}), 13.5, 1.35, 1.08, 13.23},
      // Half a cent of tax rounds up: 19.99 × 20 % = 3.998 → 4.00.
      {json::array({line("Scarf", 19.99, 1, {{"menu_item_id", 3}, {"tax_rate", 0}}) /* the till's rate counts for nothing */}), 19.99, 0, 4.0, 23.99},
      // 1.005 is a hair under in binary, 1.01 as written.
      {json::array({line("Odd", 1.005, 1), line("Free", 0, 5)}), 1.01, 0, 0, 1.01},
      {json::array({line("A", 2.5, 2, {{"menu_item_id", 5}}), line("B", 1.99, 3, {{"discount_pct", 50}})}), 10.97, 2.99, 0.35, 8.33},
  };
  for (const auto& c : cases) {
    auto body = order_body(c.items);
    // These client figures disagree with every case, so matching totals show the server does not
    // use them.
    body["subtotal"] = 1;
    body["tax"] = 2;
    body["total"] = 3;
    auto o = create(body).js();
    EXPECT_DOUBLE_EQ(o["subtotal"].get<double>(), c.subtotal) << c.items;
    EXPECT_DOUBLE_EQ(o["discount"].get<double>(), c.discount) << c.items;
    EXPECT_DOUBLE_EQ(o["tax"].get<double>(), c.tax) << c.items;
    EXPECT_DOUBLE_EQ(o["total"].get<double>(), c.total) << c.items;
    // discount is null in the echo because the body never sent one.
    EXPECT_EQ(o["client_totals"], (json{{"subtotal", 1}, {"discount", nullptr}, {"tax", 2}, {"total", 3}}));
    // Read back from storage, the same.
    EXPECT_EQ(server->get("/pos/orders/" + std::to_string(o["id"].get<int64_t>()), token).js()["total"], o["total"]);
  }
}

// Numbers must come out as exactly 1 to 80 with none repeated, whatever the interleaving of the
// eight threads.
TEST_F(Orders, ConcurrentCreatesGetDistinctConsecutiveNumbers) {
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::vector<int64_t>> numbers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto r = create(order_body());
        // Only 201 answers are recorded; the count check below then fails if any create was
        // refused.
        if (r.status == 201) numbers[t].push_back(r.js()["number"]);
      }
    });
  for (auto& th : threads) th.join();
  std::set<int64_t> all;
  std::size_t n = 0;
  for (const auto& v : numbers) {
    n += v.size();
    all.insert(v.begin(), v.end());
  }
  EXPECT_EQ(n, std::size_t{kThreads * kEach});
  EXPECT_EQ(all.size(), n);  // no duplicates
  EXPECT_EQ(*all.begin(), 1);
  // With n distinct numbers whose smallest is 1 and largest is 80, every number in between is used
  // once.
  EXPECT_EQ(*all.rbegin(), kThreads * kEach);  // and no gaps
  // A refused create uses no number; another business counts on its own.
  EXPECT_EQ(create(order_body(json::array())).status, 422);
  // 81, not 82: the refused empty order above took no number.
  EXPECT_EQ(create(order_body()).js()["number"], kThreads * kEach + 1);
  auto [other, latte] = other_shop();
  auto theirs = order_body(json::array({line("Latte", 4.5, 1, {{"menu_item_id", latte}})}));
  // The other business's order is sent without the demo shop's location.
  theirs.erase("location_id");
  EXPECT_EQ(create(theirs, "", other).js()["number"], 1);
}

TEST_F(Orders, ARepeatedIdempotencyKeyCreatesOneOrder) {
  auto first = create(order_body(), "sale-0001");
  ASSERT_EQ(first.status, 201);
  // Same JSON with other spacing and key order is the same request.
  auto again = http(server->port(), "POST", "/pos/orders",
                    R"({"items":[{"unit_price":4.5,"quantity":2,"name":"Latte","menu_item_id":1},)"
                    R"({"name":"Bagel","menu_item_id":1,"quantity":1,"unit_price":3.25}], "notes":"","type":"takeaway","location_id":1})",
                    {{"Authorization", "Bearer " + token}, {"Idempotency-Key", "sale-0001"}});
  // The replay is byte for byte the first answer and is marked by the idempotent-replayed header.
  EXPECT_EQ(again.status, 201) << again.body;
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.header("idempotent-replayed"), "true");
  auto changed = order_body();
  changed["notes"] = "different";
  // The same key with a different body is refused with 422 and a message rather than replayed.
  auto clash = create(changed, "sale-0001");
  EXPECT_EQ(clash.status, 422);
  EXPECT_FALSE(clash.js()["message"].get<std::string>().empty());
  // Number 2 shows that neither the replay nor the clash made an order.
  EXPECT_EQ(create(order_body(), "sale-0002").js()["number"], 2);
  EXPECT_EQ(count(), 2);
  // Keys of 201 characters, or holding a space or a tab, are rejected with 400.
  for (const std::string& bad : {std::string(201, 'k'), std::string("has space"), std::string("tab\tkey")})
    EXPECT_EQ(create(order_body(), bad).status, 400) << bad;

  // Racing retries of one sale: every answer names the same single order.
  constexpr int kRacers = 8;
  std::vector<std::string> bodies(kRacers);
  std::vector<int> statuses(kRacers);
  // Every racer spins until go is set, so the eight requests start together and contend for the
  // one key.
  std::atomic<bool> go{false};
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i)
    racers.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      auto r = create(order_body(), "sale-race");
      statuses[i] = r.status;
      bodies[i] = r.body;
    });
  go = true;
  for (auto& r : racers) r.join();
  for (int i = 0; i < kRacers; ++i) {
    EXPECT_EQ(statuses[i], 201);
    EXPECT_EQ(bodies[i], bodies[0]);
  }
  // Three orders: sale-0001, sale-0002 and the single raced sale.
  EXPECT_EQ(count(), 3);

  // A key belongs to its business: another shop's same key is its own sale.
  auto [other, latte] = other_shop();
  auto theirs = order_body(json::array({line("Latte", 4.5, 2, {{"menu_item_id", latte}})}));
  theirs.erase("location_id");
  // The same key under another business makes a fresh order and leaves our count at 3.
  auto o = create(theirs, "sale-0001", other);
  ASSERT_EQ(o.status, 201);
  EXPECT_NE(o.body, first.body);
  EXPECT_EQ(count(), 3);
}

// Threads create orders under unique keys until the server stops answering; once 60 are
// acknowledged the process is killed and restarted over the same directory. Every acknowledged
// order must then be readable with its number, and retrying its key must return the stored answer.
TEST_F(Orders, AKill9DuringABurstLosesNoAcknowledgedOrder) {
  constexpr int kThreads = 8;
  struct Acked {
    std::string key, body;
  };
  std::vector<std::vector<Acked>> acked(kThreads);
  std::atomic<int> total{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      auto body = order_body();
      body["customer_name"] = "Burst Buyer";
      for (int i = 0;; ++i) {
        std::string key = "burst-" + std::to_string(t) + "-" + std::to_string(i);
        try {
          auto r = create(body, key);
          // Any non-201 answer or transport error ends the thread, so each acknowledged list holds
          // only orders whose 201 arrived.
          if (r.status != 201) return;
          acked[t].push_back({key, r.body});
          ++total;
        } catch (const std::exception&) {
          return;  // the server is gone
        }
      }
    });
  while (total < 60) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  server->kill9();
  for (auto& th : threads) th.join();

  // A new process over the same data directory; the fixture's token is used against it unchanged.
  server = std::make_unique<Server>(dir.path());
  // The retry body must equal the first one, or the key would clash with 422 instead of replaying.
  auto body = order_body();
  body["customer_name"] = "Burst Buyer";
  std::set<int64_t> numbers;
  std::size_t n = 0;
  for (const auto& mine : acked)
    for (const auto& a : mine) {
      ++n;
      auto made = json::parse(a.body);
      auto got = server->get("/pos/orders/" + std::to_string(made["id"].get<int64_t>()), token);
      ASSERT_EQ(got.status, 200) << a.key;
      EXPECT_EQ(got.js()["number"], made["number"]);
      // The retry a till makes after the crash gets the first answer, not a second order.
      EXPECT_EQ(create(body, a.key).body, a.body) << a.key;
      numbers.insert(made["number"].get<int64_t>());
    }
  // No two acknowledged orders share a number across the crash.
  EXPECT_EQ(numbers.size(), n);
  // The search index holds exactly the orders that were kept.
  EXPECT_EQ(list("?search=burst")["total"], count());
  // GE, not EQ: an order can be committed whose 201 was lost when the process died.
  EXPECT_GE(count(), static_cast<int64_t>(n));
}

TEST_F(Orders, BadBodiesAreRefusedAndStoreNothing) {
  auto with = [](const std::string& key, json v) {
    auto b = order_body();
    b[key] = std::move(v);
    return b;
  };
  // Each line case starts from Tea, quantity 2 at 1.00, and overrides one field.
  auto with_line = [](json extra) { return order_body(json::array({line("Tea", 2, 1, std::move(extra))})); };
  // Unknown menu item and location ids answer 404; every other case, including a 501-line order
  // and control characters in text, answers 422.
  const std::vector<std::pair<json, int>> cases = {
      {json::object(), 422},
      {with("items", json::array()), 422},
      {with("items", "Latte"), 422},
      {with("items", json::array({42})), 422},
      {with_line({{"quantity", 0}}), 422},
      {with_line({{"quantity", 1.5}}), 422},
      {with_line({{"quantity", "2"}}), 422},
      {with_line({{"quantity", 10001}}), 422},
      {with_line({{"unit_price", -1}}), 422},
      {with_line({{"unit_price", "4.00"}}), 422},
      {with_line({{"unit_price", 1e300}}), 422},
      {with_line({{"name", "  "}}), 422},
      {with_line({{"name", "Tea\x01"}}), 422},
      {with_line({{"name", std::string(201, 'x')}}), 422},
      {with_line({{"notes", "no\x7f"}}), 422},
      {with_line({{"notes", "bell\a"}}), 422},
      {with_line({{"discount_pct", 101}}), 422},
      {with_line({{"menu_item_id", -3}}), 422},
      {with_line({{"menu_item_id", nullptr}}), 422},
      {with_line({{"menu_item_id", 99999}}), 404},
      {with("customer_name", "Eve\x1b[31m"), 422},
      {with("notes", 12), 422},
      {with("table_id", "four"), 422},
      {with("total", "lots"), 422},
      {with("location_id", 999), 404},
      {order_body(json(std::vector<json>(501, line("x", 1)))), 422},
  };
  for (const auto& [body, status] : cases) {
    auto r = create(body);
    EXPECT_EQ(r.status, status) << body.dump().substr(0, 200);
    // Every refusal must explain itself in message.
    EXPECT_FALSE(r.js()["message"].get<std::string>().empty()) << body.dump().substr(0, 200);
  }
  // A body that is not a JSON object, or is not JSON at all, answers 400 rather than 422.
  for (const char* raw : {"", "not json", "[]", "{\"items\":"}) {
    auto r = http(server->port(), "POST", "/pos/orders", raw, {{"Authorization", "Bearer " + token}});
    EXPECT_EQ(r.status, 400) << raw;
  }
  // Zero orders after all the refusals: none of them stored a partial order.
  EXPECT_EQ(count(), 0);
  // Tab, line feed and carriage return are text, not controls.
  auto ok = create(with_line({{"notes", "no onions\r\n\textra hot"}}));
  ASSERT_EQ(ok.status, 201) << ok.body;
  // The notes come back unchanged, tab, line feed and carriage return included.
  EXPECT_EQ(ok.js()["items"][0]["notes"], "no onions\r\n\textra hot");
}

// Thirty orders: odd i buys Flat White and even i Croissant (15); every third i is Alice O'Brien
// (10), the rest are Guest i.
TEST_F(Orders, PagingSearchAndStatusFilter) {
  for (int i = 1; i <= 30; ++i) {
    auto b = order_body(json::array({line(i % 2 ? "Flat White" : "Croissant", 3)}));
    b["customer_name"] = i % 3 ? "Guest " + std::to_string(i) : "Alice O'Brien";
    ASSERT_EQ(create(b).status, 201);
  }
  auto p1 = list("?page=1&page_size=25");
  EXPECT_EQ(p1["total"], 30);
  EXPECT_EQ(p1["orders"].size(), 25u);
  EXPECT_TRUE(p1["has_more"].get<bool>());
  // Page 1 starts at the newest, number 30; page 2 ends with number 1.
  EXPECT_EQ(p1["orders"][0]["number"], 30);  // newest first
  auto p2 = list("?page=2&page_size=25");
  EXPECT_EQ(p2["orders"].size(), 5u);
  EXPECT_FALSE(p2["has_more"].get<bool>());
  EXPECT_EQ(p2["orders"][4]["number"], 1);

  struct Case {
    std::string query;
    int64_t total;
  };
  // %23 decodes to #, so #17 finds order 17, as does 17 alone; % and _ find nothing, so they are
  // searched as plain characters; Guest 1 matches 8 names because 12, 15 and 18 belong to Alice.
  const std::vector<Case> cases = {
      {"?search=alice", 10},        {"?search=ALICE%20o'b", 10}, {"?search=croissant", 15},
      {"?search=%2317", 1},         {"?search=17", 1},           {"?search=guest%201", 8},  // 1, 10, 11, 13, 14, 16, 17, 19
      {"?search=%25", 0},           {"?search=_", 0},            {"?search=nobody", 0},
      {"?status=pending", 30},      {"?status=paid", 0},         {"?status=all", 30},
      {"?search=alice&status=pending", 10},
  };
  for (const auto& c : cases) EXPECT_EQ(list(c.query)["total"], c.total) << c.query;
  // Page numbers start at 1 and page_size stops at 100; an unknown status or a non-numeric page is
  // 422.
  for (const char* bad : {"?page=0", "?page_size=101", "?status=lost", "?page=x"})
    EXPECT_EQ(server->get(std::string("/pos/orders") + bad, token).status, 422) << bad;
}

TEST_F(Orders, HoldKitchenTableLinesAndHeldList) {
  auto o = create(order_body()).js();
  std::string path = "/pos/orders/" + std::to_string(o["id"].get<int64_t>());
  EXPECT_TRUE(server->get("/pos/orders/held", token).js()["orders"].empty());

  // Hold is sent with an empty raw body through http, not a JSON object.
  ASSERT_EQ(http(server->port(), "POST", path + "/hold", "", {{"Authorization", "Bearer " + token}}).status, 200);
  auto held = server->get("/pos/orders/held", token).js()["orders"];
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["order_number"], o["number"]);
  EXPECT_EQ(held[0]["total"], 12.25);
  EXPECT_EQ(held[0]["items"][0]["menu_item_id"], 1);
  EXPECT_EQ(held[0]["items"][0]["quantity"], 2);
  EXPECT_EQ(held[0]["items"][0]["unit_price"], 4.5);

  // Sending to the kitchen sets status sent and takes the order off the held list.
  EXPECT_EQ(server->send("POST", path + "/send-to-kitchen", json::object(), token).js()["status"], "sent");
  EXPECT_TRUE(server->get("/pos/orders/held", token).js()["orders"].empty());
  EXPECT_EQ(server->send("POST", path + "/transfer-table", json{{"new_table_id", 7}}, token).js()["table_id"], 7);
  // Transferring needs new_table_id.
  EXPECT_EQ(server->send("POST", path + "/transfer-table", json::object(), token).status, 422);

  // Lines added to the open order, once per key.
  json more = {{"items", json::array({line("Muffin", 2.75, 2)})}};
  auto added = server->send("POST", path + "/items", more, token, {{"Idempotency-Key", "add-1"}});
  ASSERT_EQ(added.status, 200) << added.body;
  // 12.25 plus 2 × 2.75 = 17.75.
  EXPECT_EQ(added.js()["total"], 17.75);
  // The repeated key returns the same body and adds no line, leaving three.
  EXPECT_EQ(server->send("POST", path + "/items", more, token, {{"Idempotency-Key", "add-1"}}).body, added.body);
  EXPECT_EQ(server->get(path, token).js()["items"].size(), 3u);

  // Voiding a line is a manager's; the total drops by that line.
  int64_t muffin = added.js()["items"][2]["id"];
  auto item_path = path + "/items/" + std::to_string(muffin);
  EXPECT_EQ(server->send("DELETE", item_path, nullptr, member()).status, 403);
  auto after = server->send("DELETE", item_path, nullptr, token);
  ASSERT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(after.js()["items"][2]["status"], "voided");
  // The voided muffin stays in the items, marked voided, while the total returns to 12.25.
  EXPECT_EQ(after.js()["total"], 12.25);
  EXPECT_EQ(server->send("DELETE", path + "/items/99999", nullptr, token).status, 404);

  // Once paid, none of these apply any more.
  ASSERT_EQ(server->send("POST", path + "/payment", json{{"payment_method", "card"}, {"amount_paid", 12.25}}, token).status, 200);
  // After payment every one of these changes answers 409, whatever the endpoint.
  for (const auto& [method, sub, body] : std::vector<std::tuple<std::string, std::string, json>>{
           {"POST", "/hold", json::object()}, {"POST", "/send-to-kitchen", json::object()},
           {"POST", "/transfer-table", json{{"new_table_id", 2}}}, {"POST", "/items", more},
           {"DELETE", "/items/" + std::to_string(muffin - 1), nullptr}})
    EXPECT_EQ(server->send(method, path + sub, body, token).status, 409) << sub;
}

TEST_F(Orders, OrderEventsReachTheBusinessTopic) {
  WsClient ws;
  // 101 is the HTTP status for a completed websocket upgrade.
  ASSERT_EQ(ws.connect(server->port(), "/pos/ws?token=" + token), 101);
  ws.send_text(R"({"op":"subscribe","topics":["owner:1"]})");
  ws.send_text(R"({"op":"ping"})");
  // Waiting for the pong before creating keeps the order event from racing the subscription.
  ASSERT_TRUE(ws.read_text(2000));  // pong: subscribed
  auto o = create(order_body()).js();
  auto ev = ws.read_text(3000);
  ASSERT_TRUE(ev);
  auto e = json::parse(*ev)["event"];
  EXPECT_EQ(e["type"], "pos:order:created");
  EXPECT_EQ(e["order_id"], o["id"]);
  server->send("PUT", "/pos/orders/" + std::to_string(o["id"].get<int64_t>()) + "/status", json{{"status", "preparing"}}, token);
  ev = ws.read_text(3000);
  ASSERT_TRUE(ev);
  // A status change publishes pos:order: followed by the new status.
  EXPECT_EQ(json::parse(*ev)["event"]["type"], "pos:order:preparing");
}

}  // namespace
}  // namespace halvo_test
