/*
 * Fills a store with a demo business when it has no accounts. It creates the business and its
 * owner, one location, one terminal, three staff accounts with matching POS users, POS settings
 * and a menu. Each step needs ids from the steps before it, so the order is fixed. Each store call
 * writes on its own, so a throw midway leaves what was already written; because accounts then
 * exist, a later call returns false without finishing.
 */
#include "seed.hpp"

#include "auth.hpp"
#include "util.hpp"

namespace halvo_server {

namespace {

// Builds a square SVG tile in the given colour with one white letter, returned as a data address.
std::string swatch(const char* colour, const char* letter) {
  std::string svg = std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 64 64'><rect width='64' height='64' rx='12' fill='") +
                    colour + "'/><text x='32' y='42' font-size='28' text-anchor='middle' fill='#fff' font-family='sans-serif'>" +
                    letter + "</text></svg>";
  // Standard base64 for a data: address.
  std::string b = base64url_encode(svg);
  // base64url uses '-' and '_' and no padding. Mapping them back to '+' and '/' and padding to a
  // multiple of four gives standard base64, so a 10-character result gets two '='.
  for (auto& ch : b) ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
  while (b.size() % 4) b.push_back('=');
  return "data:image/svg+xml;base64," + b;
}

// One row of the demo menu; negative tax or stock leaves that field unset on the item.
struct DemoItem {
  const char* name;
  const char* category;
  double price;
  double tax;       // < 0: none
  double stock;     // < 0: not tracked
  const char* image_colour;  // nullptr: no image
  const char* sku;
};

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

}  // namespace

bool seed_demo(Store& store, HashCost cost, const std::string& owner_password) {
  if (store.has_accounts()) return false;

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
  // create_business fills biz.id and the owner link through the reference and returns the owner
  // with its id; everything after keys off biz.id.
  owner = store.create_business(biz, owner);

  Location loc;
  loc.business_id = biz.id;
  loc.name = "Main Street";
  loc.address = "12 Market Street";
  loc.phone = "+1 555 0100";
  loc = store.create_location(loc);

  Terminal term;
  term.business_id = biz.id;
  term.location_id = loc.id;
  term.name = "Register 1";
  store.create_terminal(term);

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
  // Staff accounts get no email or password. caps grants every location-access right and every POS
  // capability at once, so only the entry with caps set can void, refund, open the drawer or
  // discount.
  for (const auto& s : staff) {
    Account a;
    a.business_id = biz.id;
    a.name = s.name;
    a.role = "member";
    a = store.create_account(a);
    // The three flags fill pos-user management, terminal management and reports, in the order
    // access_of reads them.
    store.assign(a.id, LocationAccess{loc.id, s.caps, s.caps, s.caps});
    PosUser u;
    u.business_id = biz.id;
    u.user_id = a.id;
    u.location_id = loc.id;
    u.name = s.name;
    u.role = s.role;
    u.can_void = u.can_refund = u.can_open_drawer = u.can_apply_discount = s.caps;
    u.max_discount_pct = s.max_discount;
    // PINs are stored only as hashes, at the same cost as the owner's password.
    u.pin_hash = hash_secret(s.pin, cost);
    store.create_pos_user(u);
  }

  PosSettings settings;
  settings.business_profile = "restaurant";
  settings.features_json = "{}";
  store.put_settings(biz.id, settings);

  for (const auto& d : kItems) {
    MenuItem m;
    m.business_id = biz.id;
    m.name = d.name;
    m.category = d.category;
    m.price = d.price;
    m.sku = d.sku;
    // Negative entries leave tax and stock unset, so untracked stock is stored as NULL rather than
    // as a count.
    if (d.tax >= 0) m.tax_rate = d.tax;
    if (d.stock >= 0) m.stock = d.stock;
    // The tile's letter is the first byte of the item's name.
    if (d.image_colour) m.image = swatch(d.image_colour, std::string(1, d.name[0]).c_str());
    m.description = std::string(d.name) + " from the demo menu";
    // Untracked stock (-1) and any count above zero start available; only a count of exactly zero
    // starts unavailable.
    m.available = !(d.stock == 0);
    store.create_menu_item(m);
  }
  return true;
}

}  // namespace halvo_server
