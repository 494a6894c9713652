/*
 * Fills an empty database with a demo shop: a business with its owner, one location, one terminal,
 * three staff members with PINs, POS settings and a menu. The menu is the 40 hand-made kItems
 * rows, some with SVG swatch pictures saved through the image store. It can be followed by
 * deterministic generated items up to a requested total for benchmarks. Records are created in
 * dependency order because later ones use ids from earlier ones: the business first, then the
 * location, then the terminal and staff. The whole menu is written at the end in one batch.
 */
#include "app/seed.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/money.hpp"
#include "identity/passwords.hpp"

namespace halvo_server {

namespace {

// Builds an SVG text of a 64x64 rounded square in the given colour, with one white letter centred
// in it. Callers pass the item's first character as the letter.
std::string swatch(const char* colour, char letter) {
  return std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 64 64'><rect width='64' height='64' rx='12' fill='") +
         colour + "'/><text x='32' y='42' font-size='28' text-anchor='middle' fill='#fff' font-family='sans-serif'>" +
         letter + "</text></svg>";
}

// One hand-made menu row. A negative tax or stock leaves the matching MenuItem field unset. A
// stock of zero is kept and makes the item unavailable.
struct DemoItem {
  const char* name;
  const char* category;
  double price;
  double tax;       // < 0: none
  double stock;     // < 0: not tracked
  const char* image_colour;  // nullptr: no image
  const char* sku;
};

// Prices are in currency units and become cents when stored. Only drinks carry a tax rate (8 or
// 10), and Carrot Cake's zero stock gives the menu one unavailable item.
const DemoItem kItems[] = {
    {"Espresso", "Coffee", 2.50, -1, -1, "#6f4e37", "COF-ESP"},
    {"Americano", "Coffee", 3.00, -1, -1, "#7b5a43", "COF-AME"},
    {"Cappuccino", "Coffee", 3.80, -1, -1, "#a67b5b", "COF-CAP"},
    {"Flat White", "Coffee", 3.90, -1, -1, nullptr, "COF-FLW"},
    {"Latte", "Coffee", 4.00, -1, -1, "#c8a27a", "COF-LAT"},
    {"Mocha", "Coffee", 4.40, -1, -1, nullptr, "COF-MOC"},
    {"Cold Brew", "Coffee", 4.20, -1, 24, nullptr, "COF-CBR"},
    {"Iced Latte", "Coffee", 4.30, -1, -1, nullptr, "COF-ILA"},
    {"English Breakfast Tea", "Tea", 2.60, -1, -1, nullptr, "TEA-ENG"},
    {"Green Tea", "Tea", 2.60, -1, -1, "#6b8e23", "TEA-GRN"},
    {"Chai Latte", "Tea", 3.90, -1, -1, nullptr, "TEA-CHA"},
    {"Peppermint Tea", "Tea", 2.60, -1, -1, nullptr, "TEA-PEP"},
    {"Butter Croissant", "Bakery", 2.80, -1, 18, "#d4a017", "BAK-CRO"},
    {"Pain au Chocolat", "Bakery", 3.20, -1, 12, nullptr, "BAK-PAC"},
    {"Blueberry Muffin", "Bakery", 3.00, -1, 10, nullptr, "BAK-MUF"},
    {"Cinnamon Roll", "Bakery", 3.50, -1, 3, nullptr, "BAK-CIN"},
    {"Banana Bread", "Bakery", 3.20, -1, 8, nullptr, "BAK-BAN"},
    {"Avocado Toast", "Breakfast", 8.50, -1, -1, "#568203", "BRK-AVO"},
    {"Eggs Benedict", "Breakfast", 10.90, -1, -1, nullptr, "BRK-BEN"},
    {"Granola Bowl", "Breakfast", 7.20, -1, -1, nullptr, "BRK-GRA"},
    {"Pancake Stack", "Breakfast", 9.40, -1, -1, nullptr, "BRK-PAN"},
    {"Full Breakfast", "Breakfast", 12.50, -1, -1, nullptr, "BRK-FUL"},
    {"Club Sandwich", "Sandwiches", 9.80, -1, -1, "#b5651d", "SAN-CLU"},
    {"Grilled Cheese", "Sandwiches", 7.50, -1, -1, nullptr, "SAN-GRC"},
    {"Chicken Wrap", "Sandwiches", 8.90, -1, -1, nullptr, "SAN-CHW"},
    {"Falafel Pita", "Sandwiches", 8.40, -1, -1, nullptr, "SAN-FAL"},
    {"BLT", "Sandwiches", 8.20, -1, -1, nullptr, "SAN-BLT"},
    {"Caesar Salad", "Salads", 9.50, -1, -1, "#4f7942", "SAL-CAE"},
    {"Greek Salad", "Salads", 9.20, -1, -1, nullptr, "SAL-GRE"},
    {"Quinoa Bowl", "Salads", 10.40, -1, -1, nullptr, "SAL-QUI"},
    {"Sparkling Water", "Drinks", 2.00, 8, 48, nullptr, "DRK-SPW"},
    {"Fresh Orange Juice", "Drinks", 4.50, 8, -1, "#ffa500", "DRK-ORJ"},
    {"Cola", "Drinks", 2.50, 8, 36, nullptr, "DRK-COL"},
    {"Lemonade", "Drinks", 3.20, 8, 20, nullptr, "DRK-LEM"},
    {"Craft Beer", "Drinks", 6.00, 10, 30, nullptr, "DRK-BEE"},
    {"House Red Wine", "Drinks", 7.50, 10, 15, nullptr, "DRK-WIN"},
    {"Chocolate Brownie", "Desserts", 3.60, -1, 9, "#5c3317", "DES-BRO"},
    {"Cheesecake Slice", "Desserts", 4.80, -1, 6, nullptr, "DES-CHE"},
    {"Carrot Cake", "Desserts", 4.50, -1, 0, nullptr, "DES-CAR"},
    {"Vanilla Ice Cream", "Desserts", 3.90, -1, -1, nullptr, "DES-ICE"},
};

// Benchmark menus: made-up items after the hand-made ones, the same for the
// same count, so runs compare.
void add_generated_items(std::vector<MenuItem>& items, int64_t business_id, int64_t total) {
  // Each category has three kind words used in generated item names.
  struct Category {
    const char* name;
    const char* kinds[3];
  };
  static const Category kCategories[] = {
      {"Coffee", {"Latte", "Flat White", "Cortado"}},  {"Tea", {"Tea", "Infusion", "Latte"}},
      {"Bakery", {"Bun", "Roll", "Loaf"}},             {"Breakfast", {"Toast", "Porridge", "Omelette"}},
      {"Sandwiches", {"Sandwich", "Bagel", "Panini"}}, {"Salads", {"Salad", "Slaw", "Bowl"}},
      {"Drinks", {"Soda", "Spritz", "Cooler"}},        {"Desserts", {"Cake", "Tart", "Pudding"}},
      {"Smoothies", {"Smoothie", "Shake", "Frappe"}},  {"Juices", {"Juice", "Press", "Shot"}},
      {"Soups", {"Soup", "Broth", "Chowder"}},         {"Pastries", {"Danish", "Twist", "Turnover"}},
      {"Cakes", {"Cake", "Tart", "Slice"}},            {"Cookies", {"Cookie", "Biscuit", "Shortbread"}},
      {"Snacks", {"Bar", "Bites", "Crisps"}},          {"Pasta", {"Pasta", "Gnocchi", "Lasagne"}},
      {"Pizza", {"Pizza", "Flatbread", "Calzone"}},    {"Burgers", {"Burger", "Slider", "Melt"}},
      {"Bowls", {"Bowl", "Rice Bowl", "Noodles"}},     {"Sides", {"Fries", "Wedges", "Greens"}},
      {"Kids", {"Mini Bun", "Milk", "Pot"}},           {"Ice Cream", {"Scoop", "Sundae", "Cone"}},
      {"Groceries", {"Jar", "Bag", "Tin"}},            {"Merchandise", {"Mug", "Tote", "Cap"}},
  };
  static const char* const kFlavours[] = {"Espresso", "Vanilla", "Caramel", "Berry", "Lemon", "Ginger", "Honey", "Oat",
                                          "Almond",   "Cocoa",   "Maple",   "Chai",  "Matcha", "Cream",  "Mango", "Hazelnut"};
  constexpr int64_t kCategoryCount = std::size(kCategories), kFlavourCount = std::size(kFlavours);
  // Reserves room for the final total. A negative total reserves nothing, and the loop below then
  // adds nothing.
  items.reserve(static_cast<std::size_t>(std::max<int64_t>(total, 0)));
  // Numbering continues after the items already present. A total of 45 after the 40 hand-made
  // items adds items 41 to 45, and a total at or below the existing count adds none.
  for (auto i = static_cast<int64_t>(items.size()) + 1; i <= total; ++i) {
    // Spread over the categories evenly, and over flavours and kinds independently of them.
    const auto mix = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ULL;
    // Category is i*7 mod 24. Since 7 and 24 share no factor, any 24 consecutive items cover each
    // category exactly once.
    const auto& cat = kCategories[(i * 7) % kCategoryCount];
    const char* flavour = kFlavours[(mix >> 40) % kFlavourCount];
    const char* kind = cat.kinds[(mix >> 20) % 3];
    MenuItem m;
    m.business_id = business_id;
    m.name = std::string(flavour) + " " + kind + " " + std::to_string(i);
    m.category = cat.name;
    m.price_cents = 100 + (i * 37) % 2000;  // 1.00 to 20.99
    // Every 97th item is unavailable; item 97 is the first.
    m.available = i % 97 != 0;
    // Every third item tracks a stock of i mod 50, so item 51 gets 1 and item 150 gets 0.
    if (i % 3 == 0) m.stock = static_cast<double>(i % 50);
    // Every fifth item gets a tax rate: 20 when i is also a multiple of 10, otherwise 8. Item 15
    // gets 8 and item 20 gets 20.
    if (i % 5 == 0) m.tax_rate = i % 10 == 0 ? 20 : 8;
    char sku[32];
    // Zero-padded to six digits, so item 41 gives SKU-000041. Larger numbers just grow wider.
    std::snprintf(sku, sizeof sku, "SKU-%06lld", static_cast<long long>(i));
    m.sku = sku;
    // EAN-13 in the in-store range (prefix 20) with its check digit.
    char digits[32];
    // Prefix 20 plus i padded to ten digits forms the 12 data digits. The modulo keeps i within
    // ten digits.
    std::snprintf(digits, sizeof digits, "20%010lld", static_cast<long long>(i % 10000000000LL));
    int sum = 0;
    // Weights alternate 1 and 3 from the left. For item 41 the digits 200000000041 sum to 2 + 4 +
    // 1*3 = 9, so the check digit is 1 and the barcode is 2000000000411.
    for (int d = 0; d < 12; ++d) sum += (digits[d] - '0') * (d % 2 ? 3 : 1);
    // The outer % 10 turns a weighted sum that is already a multiple of 10 into check digit 0
    // instead of 10.
    m.barcode = std::string(digits, 12) + static_cast<char>('0' + (10 - sum % 10) % 10);
    m.description = std::string(flavour) + " " + kind + " from the generated menu";
    items.push_back(std::move(m));
  }
}

}  // namespace

bool seed_demo(Stores& stores, HashCost cost, const std::string& owner_password, int64_t menu_items) {
  if (stores.accounts->has_accounts()) return false;

  Business biz;
  biz.name = "Halvo Demo Cafe";
  biz.address = "12 Market Street";
  biz.phone = "+1 555 0100";
  biz.currency = "USD";
  biz.timezone = "UTC";
  Account owner;
  owner.email = kDemoEmail;
  owner.name = "Olivia Owner";
  owner.password_hash = hash_secret(owner_password, cost);
  // The location, terminal, staff, settings and menu below all take their business id from biz.id
  // after this call.
  owner = stores.accounts->create_business(biz, owner);

  Location loc;
  loc.business_id = biz.id;
  loc.name = "Main Street";
  loc.address = "12 Market Street";
  loc.phone = "+1 555 0100";
  // The returned location's id is used for the terminal, the staff location rights and the POS
  // users.
  loc = stores.locations->create_location(loc);

  Terminal term;
  term.business_id = biz.id;
  term.location_id = loc.id;
  term.name = "Register 1";
  stores.terminals->create_terminal(term);

  struct Staff {
    const char* name;
    const char* role;
    bool caps;
    double max_discount;
    const char* pin;
  };
  // Demo PINs are printed by the server at start, like the owner's password.
  const Staff staff[] = {{"Maria Manager", "manager", true, 0, "1111"},
                         {"Carlos Cashier", "cashier", false, 0, "2222"},
                         {"Sofia Server", "server", false, 10, "3333"}};
  // Each staff member becomes a member-role account with no password hash, plus a POS user linked
  // to it by user_id and carrying a hashed PIN.
  for (const auto& s : staff) {
    Account a;
    a.business_id = biz.id;
    a.name = s.name;
    a.role = "member";
    a = stores.accounts->create_account(a);
    // The manager (caps true) gets all three location rights. The cashier and the server get none.
    stores.locations->assign(a.id, LocationAccess{loc.id, s.caps, s.caps, s.caps});
    PosUser u;
    u.business_id = biz.id;
    u.user_id = a.id;
    u.location_id = loc.id;
    u.name = s.name;
    u.role = s.role;
    // One flag grants void, refund, drawer and discount rights, so only the manager has them. The
    // server's 10 percent maximum discount is stored even without the discount right.
    u.can_void = u.can_refund = u.can_open_drawer = u.can_apply_discount = s.caps;
    u.max_discount_pct = s.max_discount;
    // PINs are hashed with the same cost setting as the owner's password.
    u.pin_hash = hash_secret(s.pin, cost);
    stores.staff->create_pos_user(u);
  }

  PosSettings settings;
  settings.business_profile = "restaurant";
  settings.features_json = "{}";
  stores.settings->put_settings(biz.id, settings);

  std::vector<MenuItem> items;
  for (const auto& d : kItems) {
    MenuItem m;
    m.business_id = biz.id;
    m.name = d.name;
    m.category = d.category;
    // A price that cents_from_number cannot convert is stored as 0 cents.
    m.price_cents = cents_from_number(d.price).value_or(0);
    m.sku = d.sku;
    if (d.tax >= 0) m.tax_rate = d.tax;
    if (d.stock >= 0) m.stock = d.stock;
    // Stored like an uploaded picture, so the demo shows the path real images take.
    if (d.image_colour) {
      StoredImage img;
      img.business_id = biz.id;
      img.content_type = "image/svg+xml";
      img.bytes = swatch(d.image_colour, d.name[0]);
      // Only the saved image's id is kept on the menu item.
      m.image = stores.images->save_image(std::move(img)).id;
    }
    m.description = std::string(d.name) + " from the demo menu";
    // Only a tracked stock of exactly zero makes an item unavailable. Untracked (-1) and positive
    // stock stay available.
    m.available = !(d.stock == 0);
    items.push_back(std::move(m));
  }
  // Generated items are appended to the same vector, so one create_menu_items call writes the
  // whole menu.
  add_generated_items(items, biz.id, menu_items);
  stores.menu->create_menu_items(items);
  return true;
}

}  // namespace halvo_server
