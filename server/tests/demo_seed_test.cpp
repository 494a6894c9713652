/*
 * Checks the demo seed through a running server. Seeded items that carry an image point at a
 * version-4 UUID that /upload serves as an SVG swatch showing the item's first letter. The
 * --demo-menu-items option pads the hand-made menu with generated items up to the asked count. A
 * count below the hand-made ones leaves those 40 untouched. Each round starts its own server on a
 * fresh directory.
 */
#include <regex>
#include <set>

#include "fixture.hpp"

namespace halvo_test {
namespace {

// Lowercase hex only, with version digit 4 and variant digit 8, 9, a or b.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST_F(DemoShop, ItemsShowPicturesFromTheImageStore) {
  auto items = server->get("/pos/menu-items", token).js()["items"];
  int pictured = 0;
  for (const auto& item : items) {
    if (item["image"].is_null()) continue;
    std::string id = item["image"];
    // Only the first 40 characters of a non-matching id go into the failure message.
    ASSERT_TRUE(std::regex_match(id, kUuidV4)) << item["name"] << ": " << id.substr(0, 40);
    auto img = server->get("/upload?id=" + id);
    EXPECT_EQ(img.status, 200) << item["name"];
    EXPECT_EQ(img.header("content-type"), "image/svg+xml");
    // The swatch shows the item's first letter.
    EXPECT_NE(img.body.find(">" + item["name"].get<std::string>().substr(0, 1) + "</text>"), std::string::npos) << img.body;
    ++pictured;
  }
  // At least ten seeded items must carry a picture.
  EXPECT_GE(pictured, 10);
}

TEST(DemoMenu, GeneratesItemsUpToTheAskedTotal) {
  // Asking for 10 still yields the 40 hand-made items, since they are never trimmed. Asking for
  // 20000 yields exactly 20000.
  for (auto [asked, expected] : {std::pair{10, 40}, std::pair{20000, 20000}}) {
    TempDir dir;
    Server server(dir.path(), {"--seed", "demo", "--demo-password", kOwnerPassword, "--demo-menu-items", std::to_string(asked)});
    auto items = server.get("/pos/menu-items", server.login(kOwnerEmail, kOwnerPassword)).js()["items"];
    ASSERT_EQ(items.size(), static_cast<std::size_t>(expected)) << asked;
    std::set<int64_t> ids;
    std::set<std::string> names, categories, skus;
    int unavailable = 0, stocked = 0, taxed = 0, pictured = 0;
    for (const auto& i : items) {
      ids.insert(i["id"].get<int64_t>());
      names.insert(i["name"].get<std::string>());
      categories.insert(i["category"].get<std::string>());
      skus.insert(i["sku"].get<std::string>());
      // Each bool flag is added as 0 or 1, so every counter is a plain tally over the items.
      unavailable += !i["available"].get<bool>();
      stocked += !i["stock"].is_null();
      taxed += !i["tax_rate"].is_null();
      pictured += !i["image"].is_null();
      EXPECT_GT(i["price"].get<double>(), 0) << i;
    }
    EXPECT_EQ(ids.size(), items.size());
    EXPECT_EQ(names.size(), items.size());
    EXPECT_EQ(skus.size(), items.size());
    EXPECT_TRUE(names.contains("Espresso"));  // the hand-made items stay
    EXPECT_GE(unavailable, 1);
    EXPECT_GE(stocked, 1);
    EXPECT_GE(taxed, 1);
    // Only the large round has generated items. They spread over at least 20 categories and add no
    // pictures, so at most the 40 hand-made ones are pictured.
    if (expected > 40) {
      EXPECT_GE(categories.size(), 20u);
      EXPECT_LE(pictured, 40);  // only hand-made items have pictures
    }
  }
}

}  // namespace
}  // namespace halvo_test
