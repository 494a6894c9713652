// The orders domain prices what it hands the store and what it reads back,
// over a real SQLite store that keeps amounts without working them out.
#include <gtest/gtest.h>

#include "domains/orders/service.hpp"
#include "harness.hpp"
#include "storage/sqlite/open.hpp"

namespace halvo_test {
namespace {

using namespace halvo_server;

OrderLine line(const std::string& name, int64_t qty, int64_t price, int64_t discount_pct = 0, int64_t tax_rate = 0) {
  OrderLine l;
  l.name = name;
  l.quantity = qty;
  l.unit_price_cents = price;
  l.discount_pct = discount_pct;
  l.tax_rate = tax_rate;
  return l;
}

class OrderService : public ::testing::Test {
 protected:
  void SetUp() override {
    stores = sqlite::open_stores({dir.path() + "/orders.db", false, std::nullopt});
    Business biz;
    biz.name = "Shop";
    Account owner;
    owner.email = "owner@shop.test";
    owner.name = "Owner";
    owner.password_hash = "hash";
    stores.accounts->create_business(biz, owner);
    business = biz.id;
  }
  Order create(std::vector<OrderLine> lines, int64_t tax_rate = 0) {
    Order o;
    o.business_id = business;
    o.created_at = o.updated_at = 1;
    o.tax_rate = tax_rate;
    o.items = std::move(lines);
    return std::get<Order>(priced().create_order(o, std::nullopt, [](const Order&) { return StoredAnswer{}; }));
  }
  PricedOrders priced() { return PricedOrders(*stores.orders); }

  TempDir dir;
  Stores stores;
  int64_t business = 0;
};

TEST_F(OrderService, PricesOnTheWayInAndBackOut) {
  auto voided = line("Cake", 1, 300);
  voided.voided = true;
  // 10% off 1000 is 100; 8% tax on the 900 left is 72.
  Order made = create({line("Tea", 2, 250), line("Wine", 1, 1000, 100000, 80000), voided});
  EXPECT_EQ(made.totals.subtotal, 1500);
  EXPECT_EQ(made.totals.discount, 100);
  EXPECT_EQ(made.totals.tax, 72);
  EXPECT_EQ(made.totals.total, 1472);

  auto read = priced().order(business, made.id);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->items.size(), 3u);
  EXPECT_EQ(read->items[1].tax_cents, 72);
  EXPECT_EQ(read->items[1].total_cents, 972);
  EXPECT_EQ(read->items[2].total_cents, 300);  // a voided line keeps its amounts, counted for nothing
  EXPECT_EQ(read->totals.total, 1472);

  // A change is priced again before it is stored: the stored totals follow.
  read->items[0].voided = true;
  read->items.push_back(line("Scone", 3, 120));
  auto r = priced().save_order(*read, std::nullopt, [](const std::optional<Order>&) { return StoredAnswer{}; });
  ASSERT_TRUE(std::get<std::optional<Order>>(r));
  EXPECT_EQ(std::get<std::optional<Order>>(r)->totals.total, 1332);
  EXPECT_EQ(stores.orders->order(business, made.id)->totals.total, 1332);
}

TEST_F(OrderService, TheOrderTaxRateAppliesOverTheLines) {
  // 5% of 2000 is 100; half a cent rounds away from zero: 5% of 10 is 0.5 -> 1.
  EXPECT_EQ(create({line("Tea", 2, 1000)}, 50000).totals.total, 2100);
  EXPECT_EQ(create({line("Mint", 1, 10)}, 50000).totals.tax, 1);
}

TEST_F(OrderService, ASplitMovesLinesIntoPricedOrdersOnlyFromTheVersionItSaw) {
  Order o = create({line("Tea", 1, 100), line("Cake", 1, 200), line("Wine", 1, 300, 0, 100000)});
  Order rest = o;
  auto parts = split_off(rest, {{o.items[1].id}, {o.items[2].id}}, 50);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(rest.totals.total, 100);
  EXPECT_EQ(parts[0].totals.total, 200);
  EXPECT_EQ(parts[1].totals.total, 330);

  auto none = [](const std::optional<std::vector<Order>>&) { return StoredAnswer{}; };
  auto r = std::get<std::optional<std::vector<Order>>>(priced().split_order(rest, parts, std::nullopt, none));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].version, o.version + 1);
  EXPECT_EQ((*r)[1].number, 2);
  EXPECT_EQ((*r)[2].number, 3);
  auto left = priced().order(business, o.id);
  ASSERT_EQ(left->items.size(), 1u);
  EXPECT_EQ(left->totals.total, 100);
  auto wine = priced().order(business, (*r)[2].id);
  ASSERT_EQ(wine->items.size(), 1u);
  EXPECT_EQ(wine->items[0].id, o.items[2].id);
  EXPECT_EQ(wine->totals.total, 330);

  // The same split from the version before: the order changed meanwhile, nothing is written.
  EXPECT_FALSE(std::get<std::optional<std::vector<Order>>>(priced().split_order(rest, parts, std::nullopt, none)));
  OrderQuery q;
  q.business_id = business;
  EXPECT_EQ(priced().orders(q).total, 3);
}

}  // namespace
}  // namespace halvo_test
