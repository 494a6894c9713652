// Fills the demo business of a service database with generated orders, for
// the orders search benchmark. Run it on a stopped service's data.
//
//   server_orders_fill DB COUNT
#include <cstdio>
#include <cstdlib>
#include <random>

#include "common/time.hpp"
#include "domains/orders/service.hpp"
#include "storage/sqlite/open.hpp"

using namespace halvo_server;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DB COUNT\n", argv[0]);
    return 2;
  }
  // atol gives 0 for a non-number, and a count of 0 imports nothing and prints "0 orders".
  long count = std::atol(argv[2]);
  auto stores = sqlite::open_stores({argv[1], false, std::nullopt});
  const char* first[] = {"Alice", "Ben", "Chloe", "Dev", "Emma", "Farid", "Grace", "Hugo", "Ines", "Jonas",
                         "Kai", "Lena", "Mateo", "Nora", "Omar", "Priya", "Quinn", "Rosa", "Sami", "Tara"};
  const char* last[] = {"Smith", "Okafor", "Nguyen", "Garcia", "Müller", "Rossi", "Kowalski", "Tanaka", "Silva", "Brown",
                        "Haddad", "Larsen", "Dubois", "Novak", "Ivanova", "Moreau", "Costa", "Kim", "Patel", "Walsh"};
  const char* products[] = {"Flat White", "Latte", "Cappuccino", "Espresso", "Mocha", "Chai Latte", "Croissant",
                            "Pain au Chocolat", "Bagel", "Blueberry Muffin", "Banana Bread", "Club Sandwich",
                            "Caesar Salad", "Tomato Soup", "Orange Juice", "Sparkling Water", "Brownie", "Cheesecake"};
  // "paid" fills six of the ten entries, so about 60% of orders are paid.
  const char* statuses[] = {"paid", "paid", "paid", "paid", "paid", "paid", "pending", "voided", "refunded", "held"};
  // A fixed seed gives the same orders on every run with the same COUNT.
  std::mt19937_64 rng(42);
  auto pick = [&](auto& arr) { return arr[rng() % std::size(arr)]; };
  // Orders are spaced 30 seconds apart and end just before now: with COUNT 1000 the first is
  // 30,000 seconds ago and the last 30 seconds ago.
  int64_t t0 = now_seconds() - count * 30;
  std::vector<Order> batch;
  for (long i = 0; i < count; ++i) {
    Order o;
    o.business_id = 1;
    o.location_id = 1;
    o.type = "takeaway";
    o.status = pick(statuses);
    // rng() % 3 is nonzero two times in three, so about a third of orders have no customer name.
    if (rng() % 3) o.customer_name = std::string(pick(first)) + " " + pick(last);
    int lines = 1 + static_cast<int>(rng() % 5);
    for (int l = 0; l < lines; ++l) {
      OrderLine line;
      line.menu_item_id = 1 + static_cast<int64_t>(rng() % 40);
      line.name = pick(products);
      line.quantity = 1 + static_cast<int64_t>(rng() % 3);
      line.unit_price_cents = 150 + static_cast<int64_t>(rng() % 1200);
      line.tax_rate = 80000;
      o.items.push_back(line);
    }
    o.created_at = o.updated_at = t0 + i * 30;
    batch.push_back(std::move(o));
    // Imports in batches of 5000, and flushes the last partial batch when i reaches the final
    // order.
    if (batch.size() == 5000 || i + 1 == count) {
      PricedOrders(*stores.orders).import_orders(batch);
      batch.clear();
    }
  }
  std::printf("%ld orders\n", count);
  return 0;
}
