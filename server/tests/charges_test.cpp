// Charging orders, splitting them and the loyalty points a charge earns, on a
// real service process.
#include <atomic>
#include <set>
#include <thread>

#include "fixture.hpp"

namespace halvo_test {
namespace {

// Every line points at menu item 1 and only its name, price and quantity vary, so the default
// order sums to 4.5 × 2 + 3.25 = 12.25.
json line(const std::string& name, double price, int qty = 1) {
  return json{{"menu_item_id", 1}, {"name", name}, {"quantity", qty}, {"unit_price", price}};
}

// Adds order, charge and day-count helpers to the demo shop fixture; every call runs as the
// owner's token.
class Charges : public DemoShop {
 protected:
  // An order of 12.25 at the demo location, unless other lines are given.
  json order(json items = json::array({line("Latte", 4.5, 2), line("Bagel", 3.25)}), json extra = json::object()) {
    // Keys in extra overwrite same-named keys already in the body, because json::update replaces
    // existing keys, so extra can also replace location_id or items.
    json body = {{"location_id", 1}, {"items", std::move(items)}};
    body.update(extra);
    auto r = server->send("POST", "/pos/orders", body, token);
    // EXPECT rather than ASSERT, so a refused order still returns its error body and the test
    // carries on.
    EXPECT_EQ(r.status, 201) << r.body;
    return r.js();
  }
  // No Idempotency-Key header is sent when key is empty, so each call without a key is a separate
  // request to the service.
  Response charge(int64_t id, const json& body, const std::string& key = "") {
    Headers h;
    if (!key.empty()) h.emplace_back("Idempotency-Key", key);
    return server->send("POST", "/pos/orders/" + std::to_string(id) + "/payment", body, token, h);
  }
  // The tests rely on order_count counting only paid orders: the first test creates three orders
  // but expects 1.
  int64_t charges_today() { return server->get("/pos/day-summary", token).js()["order_count"].get<int64_t>(); }
};

// 12.24 is one cent under the 12.25 total, so the charge is refused and the order must stay
// pending. The later 14.0 charge leaves 14.0 − 12.25 = 1.75 as the tip.
TEST_F(Charges, AnOrderIsPaidOnceAndNeverForLessThanItsTotal) {
  int64_t id = order()["id"];
  auto low = charge(id, {{"payment_method", "card"}, {"amount_paid", 12.24}});
  EXPECT_EQ(low.status, 422);
  EXPECT_EQ(low.js()["code"], "AMOUNT_TOO_LOW");
  EXPECT_EQ(server->get("/pos/orders/" + std::to_string(id), token).js()["status"], "pending");

  auto paid = charge(id, {{"payment_method", "card"}, {"amount_paid", 14.0}});
  ASSERT_EQ(paid.status, 200) << paid.body;
  EXPECT_EQ(paid.js()["status"], "paid");
  EXPECT_EQ(paid.js()["tip"], 1.75);  // what the sale took beyond the total
  EXPECT_EQ(paid.js()["payment"]["amount_paid"], 14.0);
  EXPECT_EQ(paid.js()["payment"]["payment_method"], "card");
  auto got = server->get("/pos/orders/" + std::to_string(id), token).js();
  EXPECT_EQ(got["status"], "paid");
  EXPECT_EQ(got["payment_method"], "card");
  EXPECT_FALSE(got["paid_at"].is_null());

  // Even an exact cash charge of a paid order gets 409, and the day count must stay at one charge.
  auto again = charge(id, {{"payment_method", "cash"}, {"amount_paid", 12.25}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.js()["code"], "ORDER_ALREADY_PAID");
  EXPECT_FALSE(again.js()["message"].get<std::string>().empty());
  EXPECT_EQ(charges_today(), 1);

  // A voided order takes no money; bad bodies are refused with the field named.
  int64_t gone = order()["id"];
  // Voiding takes a reason in the body. The charge that follows must name the order's state, not
  // the amount.
  ASSERT_EQ(server->send("POST", "/pos/orders/" + std::to_string(gone) + "/void", {{"reason", "x"}}, token).status, 200);
  EXPECT_EQ(charge(gone, {{"payment_method", "cash"}, {"amount_paid", 20}}).js()["code"], "ORDER_NOT_PAYABLE");
  int64_t open = order()["id"];
  // The cases are: no method, an unknown method, no amount, a negative amount, and tenders that
  // cover only 5 of the 20 paid. Each must be 422 on a still-open order.
  for (const json& bad : {json{{"amount_paid", 20}}, json{{"payment_method", "cheque"}, {"amount_paid", 20}},
                          json{{"payment_method", "cash"}}, json{{"payment_method", "cash"}, {"amount_paid", -1}},
                          json{{"payment_method", "cash"}, {"amount_paid", 20}, {"tenders", json::array({{{"method", "cash"}, {"amount", 5}}})}}})
    EXPECT_EQ(charge(open, bad).status, 422) << bad.dump();
  // An id that no order has gives 404, and none of the refused calls may add to the day count.
  EXPECT_EQ(charge(999999, {{"payment_method", "cash"}, {"amount_paid", 20}}).status, 404);
  EXPECT_EQ(charges_today(), 1);
}

// The till charges its own tax rate over the whole order; the service prices it in,
// so the charge the till makes (total + tip) books the tax as tax and the tip as tip.
TEST_F(Charges, TheTillsTaxRateIsPricedIntoTheOrder) {
  // 8% of 12.25 is 0.98, so the total is 13.23. The charge of 15.07 with tip 1.84 matches 15.07 −
  // 13.23, so the tip and the tax are booked apart.
  auto made = order(json::array({line("Latte", 4.5, 2), line("Bagel", 3.25)}), {{"tax_rate", 8}});
  EXPECT_EQ(made["tax_rate"], 8.0);
  EXPECT_EQ(made["subtotal"], 12.25);
  EXPECT_EQ(made["tax"], 0.98);
  EXPECT_EQ(made["total"], 13.23);
  auto paid = charge(made["id"], {{"payment_method", "card"}, {"amount_paid", 15.07}, {"tip", 1.84}});
  ASSERT_EQ(paid.status, 200) << paid.body;
  EXPECT_EQ(paid.js()["tip"], 1.84);
  EXPECT_EQ(paid.js()["payment"]["tax"], 0.98);
  auto day = server->get("/pos/day-summary", token).js();
  EXPECT_EQ(day["tax_collected"], 0.98);
  EXPECT_EQ(day["tips"], 1.84);
  // A rate above 100 is refused when the order is made, before any charge.
  json over = {{"location_id", 1}, {"tax_rate", 101}, {"items", json::array({line("Tea", 2.0)})}};
  EXPECT_EQ(server->send("POST", "/pos/orders", over, token).status, 422);
}

// Eight threads send the same key and body at once. Each must get 200 with byte-identical bodies,
// and only one charge may be counted.
TEST_F(Charges, OneKeyChargesOnceEvenWhenRacing) {
  int64_t id = order()["id"];
  json body = {{"payment_method", "cash"}, {"amount_paid", 12.25}};
  std::vector<Response> answers(8);
  std::vector<std::thread> threads;
  // The vector is sized before the threads start, so each thread writes only its own element and
  // no reallocation moves it. The body is shared read-only.
  for (auto& a : answers) threads.emplace_back([&, id] { a = charge(id, body, "sale-1"); });
  for (auto& t : threads) t.join();
  for (const auto& a : answers) {
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, answers[0].body);
  }
  // A repeat after the race is answered from the stored result, which the idempotent-replayed
  // header marks.
  EXPECT_EQ(charge(id, body, "sale-1").header("idempotent-replayed"), "true");
  // The same key with a different body (card instead of cash) is a different request and is
  // refused.
  EXPECT_EQ(charge(id, {{"payment_method", "card"}, {"amount_paid", 12.25}}, "sale-1").status, 422);  // another request
  EXPECT_EQ(charges_today(), 1);

  // Without a shared key, racing charges of one order still take its money once.
  int64_t other = order()["id"];
  // Each thread has its own key, so idempotency cannot merge them: exactly one may take the money.
  // Conflict counts any status other than 200.
  std::atomic<int> ok{0}, conflict{0};
  threads.clear();
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      auto r = charge(other, body, "till-" + std::to_string(i));
      (r.status == 200 ? ok : conflict)++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(conflict.load(), 7);
  EXPECT_EQ(charges_today(), 2);
}

// The tenders are 7 cash + 7 card = 14 paid. Of the 10 cash handed over, 10 − 7 = 3 comes back as
// change, and the tip is 14 − 12.25 = 1.75.
TEST_F(Charges, MultiPayTendersAndChange) {
  int64_t id = order()["id"];
  json body = {{"payment_method", "cash"},
               {"amount_paid", 14.0},
               {"amount_tendered", 10.0},
               {"tenders", json::array({{{"method", "cash"}, {"amount", 7.0}}, {{"method", "card"}, {"amount", 7.0}}})}};
  auto r = charge(id, body);
  ASSERT_EQ(r.status, 200) << r.body;
  auto p = r.js()["payment"];
  EXPECT_EQ(p["cash"], 7.0);
  EXPECT_EQ(p["card"], 7.0);
  EXPECT_EQ(p["change"], 3.0);
  EXPECT_EQ(p["tip"], 1.75);
  // The day summary books each tender under its own method.
  auto day = server->get("/pos/day-summary", token).js();
  EXPECT_EQ(day["cash_sales"], 7.0);
  EXPECT_EQ(day["card_sales"], 7.0);
}

// The order totals 6 + 20 + 9 = 35 on table 4. Line ids come from the order the service returned,
// not from the lines that were sent.
TEST_F(Charges, SplitByTheBackendsLineIdsOrEvenly) {
  auto o = order(json::array({line("Soup", 6), line("Steak", 20), line("Wine", 9)}), {{"table_id", 4}});
  int64_t id = o["id"];
  int64_t soup = o["items"][0]["id"], steak = o["items"][1]["id"], wine = o["items"][2]["id"];
  std::string path = "/pos/orders/" + std::to_string(id) + "/split";

  struct Bad {
    json body;
    const char* why;
  };
  // Each malformed split must be refused, with the reason printed on failure. The third case uses
  // a string instead of a numeric line id.
  for (const auto& [body, why] : std::vector<Bad>{
           {{{"parts", 2}, {"splits", json::array({json::array({soup})})}}, "one part"},
           {{{"parts", 2}, {"splits", json::array({json::array({soup}), json::array()})}}, "an empty part is dropped"},
           {{{"parts", 2}, {"splits", json::array({json::array({soup}), json::array({"12::"})})}}, "a cart line identity"},
           {{{"parts", 2}, {"splits", json::array({json::array({soup}), json::array({soup})})}}, "a line twice"},
           {{{"parts", 2}, {"splits", json::array({json::array({soup}), json::array({999999})})}}, "another order's line"},
           {{{"parts", 1}}, "fewer than two parts"},
       })
    EXPECT_EQ(server->send("POST", path, body, token).status, 422) << why;

  // Without splits the order is only divided: 35 / 3 = 11.666… rounds to 11.67, 11.67, and the
  // last part takes the remaining 11.66 so the parts still sum to 35.00.
  auto even = server->send("POST", path, {{"parts", 3}}, token);
  ASSERT_EQ(even.status, 200) << even.body;
  EXPECT_EQ(even.js()["amounts"], json::array({11.67, 11.67, 11.66}));

  // When splits are given, the two groups decide the result: two orders despite parts 3. The first
  // keeps the original id with soup and wine (15), and the new one gets the steak (20) and the
  // table.
  auto split = server->send("POST", path, {{"parts", 3}, {"splits", json::array({json::array({soup, wine}), json::array({steak})})}},
                            token, {{"Idempotency-Key", "split-1"}});
  ASSERT_EQ(split.status, 201) << split.body;
  auto orders = split.js()["orders"];
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0]["id"], id);
  EXPECT_EQ(orders[0]["total"], 15.0);
  EXPECT_EQ(orders[1]["total"], 20.0);
  EXPECT_EQ(orders[1]["table_id"], 4);
  EXPECT_EQ(orders[1]["items"][0]["id"], steak);  // the line moved, keeping its id
  // The same key and body return the same body byte for byte, so no third order is made.
  EXPECT_EQ(server->send("POST", path, {{"parts", 3}, {"splits", json::array({json::array({soup, wine}), json::array({steak})})}},
                         token, {{"Idempotency-Key", "split-1"}}).body, split.body);
  // The original order now holds only the two lines that stayed.
  EXPECT_EQ(server->get("/pos/orders/" + std::to_string(id), token).js()["items"].size(), 2u);
  // Each part is charged on its own.
  EXPECT_EQ(charge(orders[1]["id"], {{"payment_method", "card"}, {"amount_paid", 20}}).status, 200);
  EXPECT_EQ(charge(id, {{"payment_method", "card"}, {"amount_paid", 15}}).status, 200);
  // Once both parts are paid, a further split is a conflict.
  EXPECT_EQ(server->send("POST", path, {{"parts", 2}}, token).status, 409);  // paid: nothing left to split
}

// Points cannot be earned before the order is paid.
TEST_F(Charges, ACustomersChargeEarnsLoyaltyPointsOnce) {
  auto o = order(json::array({line("Set menu", 20)}), {{"customer_id", 7}});
  int64_t id = o["id"];
  EXPECT_EQ(server->send("POST", "/pos/loyalty/earn", {{"customer_id", 7}, {"points", 24}, {"order_id", id}}, token).js()["code"],
            "ORDER_NOT_PAID");
  // With customer 7 on the order, the charge itself earns points: 24.6 taken gives 24, one per
  // whole unit.
  auto paid = charge(id, {{"payment_method", "card"}, {"amount_paid", 24.6}});
  ASSERT_EQ(paid.status, 200);
  EXPECT_EQ(paid.js()["loyalty_points_earned"], 24);
  // The till's own earning call then finds the points already there.
  auto earn = server->send("POST", "/pos/loyalty/earn", {{"customer_id", 7}, {"points", 24}, {"order_id", id}}, token);
  EXPECT_EQ(earn.status, 200) << earn.body;
  EXPECT_EQ(earn.js()["already_earned"], true);
  EXPECT_EQ(server->get("/pos/loyalty/balance?customer_id=7", token).js()["points"], 24);
  // Points for an order belong only to the customer on that order, so customer 8 is refused.
  EXPECT_EQ(server->send("POST", "/pos/loyalty/earn", {{"customer_id", 8}, {"points", 1}, {"order_id", id}}, token).status, 422);

  // An order without a customer earns through the call, at most one point per unit taken.
  int64_t plain = order()["id"];
  ASSERT_EQ(charge(plain, {{"payment_method", "cash"}, {"amount_paid", 12.25}}).status, 200);
  // 12.25 taken allows at most 12 points: 13 is refused, 12 is created (201).
  EXPECT_EQ(server->send("POST", "/pos/loyalty/earn", {{"customer_id", 9}, {"points", 13}, {"order_id", plain}}, token).status, 422);
  EXPECT_EQ(server->send("POST", "/pos/loyalty/earn", {{"customer_id", 9}, {"points", 12}, {"order_id", plain}}, token).status, 201);
  EXPECT_EQ(server->get("/pos/loyalty/balance?customer_id=9", token).js()["points"], 12);
}

}  // namespace
}  // namespace halvo_test
