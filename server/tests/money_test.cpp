/*
 * Checks the conversion between decimal amounts and whole cents, and the one-time move of stored
 * REAL prices to cents. cents_from_number must round half away from zero as the number is written,
 * not by its binary value, and give an empty result for values that cannot be cents.
 * cents_to_number must return the exact double each amount started from. The upgrade test writes
 * old-style rows with raw SQL, then opens the stores twice and expects the same cents both times
 * and the latest schema version.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "common/money.hpp"
#include "harness.hpp"
#include "storage/sqlite/open.hpp"

namespace halvo_test {
namespace {

using halvo_server::cents_from_number;
using halvo_server::cents_to_number;

// 1.005 and 2.675 lie just below their halves in binary yet round up, and -1.005 goes to -101,
// away from zero.
TEST(Money, NumbersBecomeCentsRoundedHalfAwayFromZeroAsWritten) {
  const std::vector<std::pair<double, int64_t>> cases = {
      {0, 0},          {4.5, 450},        {4.25, 425},      {12.34, 1234},  // 12.34 * 100 is 1233.99... in binary
      {1.005, 101},    {1.004, 100},      {2.675, 268},     {0.125, 13},
      {-1.005, -101},  {-0.5, -50},       {0.001, 0},       {999999999.99, 99999999999},
      {1e9, 100000000000}, {0.1 + 0.2, 30},
  };
  for (auto [amount, cents] : cases) EXPECT_EQ(cents_from_number(amount), cents) << amount;
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) EXPECT_FALSE(cents_from_number(bad)) << bad;
}

TEST(Money, CentsGoBackToTheNumberTheyCameFrom) {
  for (double amount : {0.0, 0.01, 4.5, 12.34, 19.99, 0.07, 123456.78, -3.1})
    EXPECT_EQ(cents_to_number(*cents_from_number(amount)), amount) << amount;
}

TEST(Money, StoredRealPricesAreConvertedOnceOnUpgrade) {
  TempDir dir;
  std::string path = dir.path() + "/old.db";
  // A database as the service kept it before prices were cents.
  { halvo_server::sqlite::Database old({path, false, 2}); }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO businesses (id, name, created_at) VALUES (1, 'Old', 0);"
                         "INSERT INTO menu_items (business_id, name, price) VALUES (1, 'a', 4.5), (1, 'b', 12.34), "
                         "(1, 'c', 1.005), (1, 'd', 0), (1, 'e', 2.675);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  std::vector<int64_t> cents;
  // Converting a second time would turn 450 into 45000.
  for (int round = 0; round < 2; ++round) {  // the second open must not convert again
    auto stores = halvo_server::sqlite::open_stores({path, false, std::nullopt});
    cents.clear();
    for (const auto& m : stores.menu->menu_items(1)) cents.push_back(m.price_cents);
    EXPECT_EQ(cents, (std::vector<int64_t>{450, 1234, 101, 0, 268})) << round;
  }
  EXPECT_EQ(halvo_server::sqlite::Database({path, false, std::nullopt}).schema_version(),
            halvo_server::sqlite::latest_schema_version());
}

}  // namespace
}  // namespace halvo_test
