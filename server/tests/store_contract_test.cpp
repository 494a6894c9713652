// The behaviour every storage backend owes the domains, run against each
// backend over a real database.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/time.hpp"
#include "common/uuid.hpp"
#include "harness.hpp"
#include "storage/sqlite/open.hpp"

namespace halvo_test {
namespace {

using namespace halvo_server;

// Opens every store over one SQLite file in the test's own directory.
struct SqliteBackend {
  static Stores open(const std::string& dir) { return sqlite::open_stores({dir + "/contract.db", false, std::nullopt}); }
};

// Each typed test gets a fresh directory and database with two businesses, a and b. Each has an
// owner and one location, so a test can check that one business never reaches the other's rows.
template <class Backend>
class StoreContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stores must be open before the businesses are made through them.
    stores = Backend::open(dir.path());
    a = make_business("A", "owner@a.test");
    b = make_business("B", "owner@b.test");
  }

  struct Biz {
    Business business;
    Account owner;
    Location location;
  };
  // create_business makes the business and its owner together. x.business.id is read right after
  // the call, so the store must fill it in.
  Biz make_business(const std::string& name, const std::string& email) {
    Biz x;
    x.business.name = name;
    Account owner;
    owner.email = email;
    owner.name = name + " Owner";
    owner.password_hash = "hash";
    x.owner = stores.accounts->create_business(x.business, owner);
    Location l;
    l.business_id = x.business.id;
    l.name = name + " Street";
    x.location = stores.locations->create_location(l);
    return x;
  }
  // A staff member is a member account without e-mail plus a till user at the business's location,
  // linked by user_id.
  PosUser staff_member(const Biz& biz, const std::string& name) {
    Account acc;
    acc.business_id = biz.business.id;
    acc.name = name;
    acc.role = "member";
    acc = stores.accounts->create_account(acc);
    PosUser u;
    u.business_id = biz.business.id;
    u.user_id = acc.id;
    u.location_id = biz.location.id;
    u.name = name;
    return stores.staff->create_pos_user(u);
  }

  // dir is declared before stores, so it is destroyed after them and the database file is still
  // there while the stores close.
  TempDir dir;
  Stores stores;
  Biz a, b;
};

using Backends = ::testing::Types<SqliteBackend>;
// Each test below runs once for every type in Backends.
TYPED_TEST_SUITE(StoreContract, Backends);

TYPED_TEST(StoreContract, BusinessesOwnersAndAccounts) {
  auto& acc = *this->stores.accounts;
  // After SetUp there are accounts, and create_business gave the owner the "owner" role.
  EXPECT_TRUE(acc.has_accounts());
  auto biz = acc.business(this->a.business.id);
  ASSERT_TRUE(biz);
  EXPECT_EQ(biz->owner_user_id, this->a.owner.id);
  EXPECT_EQ(this->a.owner.role, "owner");
  // E-mail look-up ignores letter case; accounts without e-mail never match "".
  auto found = acc.account_by_email("OWNER@A.test");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, this->a.owner.id);
  EXPECT_EQ(found->password_hash, "hash");
  // This member has no e-mail, yet searching for "" must still find no one.
  this->staff_member(this->a, "No Mail");
  EXPECT_FALSE(acc.account_by_email(""));
  EXPECT_FALSE(acc.account(999999));
  EXPECT_FALSE(acc.business(999999));
}

// The till, the staff member and the menu item all belong to A. Each read below asks as B with A's
// ids and must find nothing.
TYPED_TEST(StoreContract, NoBusinessReachesAnothersRows) {
  auto& s = this->stores;
  const int64_t A = this->a.business.id, B = this->b.business.id;
  Terminal t;
  t.business_id = A;
  t.location_id = this->a.location.id;
  t.name = "Till";
  t = s.terminals->create_terminal(t);
  auto u = this->staff_member(this->a, "Ann");
  std::vector<MenuItem> items(1);
  items[0].business_id = A;
  items[0].name = "Tea";
  s.menu->create_menu_items(items);

  EXPECT_FALSE(s.locations->location(B, this->a.location.id));
  EXPECT_FALSE(s.terminals->terminal(B, t.id));
  EXPECT_FALSE(s.staff->pos_user(B, u.id));
  EXPECT_FALSE(s.staff->pos_user_at(B, u.user_id, this->a.location.id));
  EXPECT_FALSE(s.menu->menu_item(B, items[0].id));
  // B sees only its own one location.
  EXPECT_EQ(s.locations->locations(B).size(), 1u);
  EXPECT_TRUE(s.terminals->terminals(B).empty());
  EXPECT_TRUE(s.staff->pos_users(B, std::nullopt).empty());
  EXPECT_TRUE(s.staff->roster(B, this->a.location.id).size() <= 1u);  // B's owner only
  EXPECT_TRUE(s.menu->menu_items(B).empty());

  // Writes naming the wrong business change nothing.
  Location l = this->a.location;
  // Each write carries A's row under B's business id and must report false.
  l.business_id = B;
  l.name = "Taken";
  EXPECT_FALSE(s.locations->update_location(l));
  t.business_id = B;
  EXPECT_FALSE(s.terminals->update_terminal(t));
  EXPECT_FALSE(s.terminals->heartbeat(B, t.id, 5));
  u.business_id = B;
  EXPECT_FALSE(s.staff->update_pos_user(u));
  EXPECT_FALSE(s.staff->set_first_pin(B, u.id, "x"));
  MenuItem m = items[0];
  m.business_id = B;
  EXPECT_FALSE(s.menu->update_menu_item(m));
  // Saving B's settings leaves A's untouched, and A still reads the default footer.
  s.settings->put_settings(B, PosSettings{"restaurant", "light", "{}", "B footer"});
  EXPECT_EQ(s.settings->settings(A).receipt_footer, "Thank you for your purchase!");
  EXPECT_EQ(s.locations->location(A, this->a.location.id)->name, "A Street");
}

TYPED_TEST(StoreContract, FirstPinOnceAndLockingAfterFailures) {
  auto& staff = *this->stores.staff;
  auto u = this->staff_member(this->a, "Ann");
  const int64_t A = this->a.business.id;
  // A first PIN is set once only; the second call fails and leaves the first hash in place.
  EXPECT_TRUE(staff.set_first_pin(A, u.id, "first"));
  EXPECT_FALSE(staff.set_first_pin(A, u.id, "second"));
  EXPECT_EQ(staff.pos_user(A, u.id)->pin_hash, "first");

  // Every third wrong PIN locks, each lock twice as long; the count goes on.
  for (int i = 1; i <= 2; ++i) EXPECT_FALSE(staff.add_pin_failure(u.id, 3, 100, 5000).locked) << i;
  auto first = staff.add_pin_failure(u.id, 3, 100, 5000);
  EXPECT_TRUE(first.locked);
  EXPECT_EQ(first.locked_until, 5100);
  EXPECT_EQ(first.level, 1);
  EXPECT_EQ(staff.pos_user(A, u.id)->locked_until, 5100);
  auto during = staff.add_pin_failure(u.id, 3, 100, 5050);  // checked while the lock began: counted once
  EXPECT_FALSE(during.locked);
  EXPECT_EQ(during.failures, 4);
  EXPECT_FALSE(staff.add_pin_failure(u.id, 3, 100, 6000).locked);
  auto second = staff.add_pin_failure(u.id, 3, 100, 6000);
  EXPECT_TRUE(second.locked);
  EXPECT_EQ(second.locked_until, 6200);
  EXPECT_EQ(second.level, 2);
  // Sixty more failures raise the level until doubling would pass a day, so the lock stops at
  // 86400 s.
  for (int i = 0; i < 60; ++i) staff.add_pin_failure(u.id, 3, 100, 7000);
  EXPECT_EQ(staff.pos_user(A, u.id)->locked_until, 7000 + 86400);  // never more than a day
  // Clearing resets both the failure count and the lock.
  staff.clear_pin_failures(u.id);
  EXPECT_EQ(staff.pos_user(A, u.id)->locked_until, 0);
  EXPECT_EQ(staff.pos_user(A, u.id)->failed_pins, 0);
}

TYPED_TEST(StoreContract, RosterHoldsManagersAssignedMembersAndStaff) {
  auto& s = this->stores;
  const int64_t A = this->a.business.id, loc = this->a.location.id;
  // The admin reaches the location without an assignment, the member Max only through his
  // assignment, and Zed through nothing, so Zed must be missing from the roster.
  Account admin{0, A, "admin@a.test", "Ada", "admin", ""};
  admin = s.accounts->create_account(admin);
  Account assigned{0, A, "", "Max", "member", ""};
  assigned = s.accounts->create_account(assigned);
  // As the checks below read them, the first flag is can_manage_pos_users and the second is
  // can_manage_terminals.
  s.locations->assign(assigned.id, LocationAccess{loc, true, false, false});
  Account elsewhere{0, A, "", "Zed", "member", ""};
  elsewhere = s.accounts->create_account(elsewhere);
  auto staffed = this->staff_member(this->a, "Sam");
  // The till user becomes an inactive manager without a PIN, and the roster must report all three
  // facts.
  staffed.role = "manager";
  staffed.is_active = false;
  s.staff->update_pos_user(staffed);

  std::set<int64_t> ids;
  for (const auto& e : s.staff->roster(A, loc)) {
    ids.insert(e.user_id);
    if (e.user_id == staffed.user_id) {
      EXPECT_EQ(e.pos_role, "manager");
      EXPECT_FALSE(e.is_active);
      EXPECT_FALSE(e.has_pin);
    }
  }
  // The roster holds exactly the owner, the admin, the assigned member and the till user.
  EXPECT_EQ(ids, (std::set<int64_t>{this->a.owner.id, admin.id, assigned.id, staffed.user_id}));
  auto access = s.locations->access_of(assigned.id);
  ASSERT_EQ(access.size(), 1u);
  EXPECT_TRUE(access[0].can_manage_pos_users);
  s.locations->assign(assigned.id, LocationAccess{loc, false, true, false});  // an update, not a second row
  access = s.locations->access_of(assigned.id);
  ASSERT_EQ(access.size(), 1u);
  EXPECT_FALSE(access[0].can_manage_pos_users);
  EXPECT_TRUE(access[0].can_manage_terminals);
}

TYPED_TEST(StoreContract, MenuKeepsCentsExactlyAndOptionalNumbers) {
  auto& menu = *this->stores.menu;
  const int64_t A = this->a.business.id;
  std::vector<MenuItem> items(3);
  // 99999999999 cents lies past the 32-bit range, so amounts must be kept as 64-bit integers.
  const int64_t prices[] = {0, 425, 99999999999};
  for (int i = 0; i < 3; ++i) {
    items[i].business_id = A;
    items[i].name = "Item " + std::to_string(i);
    items[i].category = "C";
    items[i].price_cents = prices[i];
  }
  items[1].stock = 2.5;
  items[1].tax_rate = 7.125;
  menu.create_menu_items(items);
  // create_menu_items writes the new ids back into the vector, rising in input order.
  EXPECT_TRUE(items[0].id > 0 && items[1].id > items[0].id && items[2].id > items[1].id);
  auto all = menu.menu_items(A);
  ASSERT_EQ(all.size(), 3u);
  // menu_items returns the items in creation order, which this index-by-index check relies on.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(all[i].price_cents, prices[i]);
  EXPECT_EQ(all[1].stock, 2.5);
  EXPECT_EQ(all[1].tax_rate, 7.125);
  // Stock left unset reads back as absent, not as 0.
  EXPECT_FALSE(all[0].stock);
  // Clearing stock and saving must store the absence, not keep 2.5.
  all[1].stock.reset();
  all[1].price_cents = 1;
  EXPECT_TRUE(menu.update_menu_item(all[1]));
  auto again = menu.menu_item(A, all[1].id);
  EXPECT_FALSE(again->stock);
  EXPECT_EQ(again->price_cents, 1);
}

TYPED_TEST(StoreContract, EveryPriceIsKeptWithTheTimeItCameIn) {
  auto& menu = *this->stores.menu;
  const int64_t A = this->a.business.id, B = this->b.business.id;
  std::vector<MenuItem> items(1);
  items[0].business_id = A;
  items[0].name = "Tea";
  items[0].price_cents = 250;
  items[0].tax_rate = 5;
  menu.create_menu_items(items);
  // now is taken after the item exists, so now + 60 lies after every price and now - 3600 before
  // the first.
  const int64_t id = items[0].id, now = halvo_server::now_seconds();
  // A change of something other than the price or tax rate is no new price.
  menu.modify_menu_item(A, id, [](MenuItem& m) { m.name = "Green tea"; });
  // Changing the price and clearing the tax rate together adds one price with no tax rate.
  menu.modify_menu_item(A, id, [](MenuItem& m) {
    m.price_cents = 300;
    m.tax_rate.reset();
  });
  auto latest = menu.price_at(A, id, now + 60);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->price_cents, 300);
  EXPECT_FALSE(latest->tax_rate);
  // Before the item's first price: that first price.
  auto first = menu.price_at(A, id, now - 3600);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->price_cents, 250);
  EXPECT_EQ(first->tax_rate, 5.0);
  // Another business, or an id that names no item, has no price.
  EXPECT_FALSE(menu.price_at(B, id, now));
  EXPECT_FALSE(menu.price_at(A, id + 1000, now));
}

TYPED_TEST(StoreContract, ImagesKeepTheirBytesUnderAFreshId) {
  auto& images = *this->stores.images;
  StoredImage img;
  img.business_id = this->a.business.id;
  img.content_type = "image/png";
  // The length is given so the embedded NUL stays in the bytes.
  img.bytes = std::string("\x89PNG\0\r\n", 7);
  auto saved = images.save_image(img);
  // Each save gets a new canonical UUID, even when the same image is saved twice.
  EXPECT_TRUE(canonical_uuid(saved.id));
  EXPECT_NE(images.save_image(img).id, saved.id);
  auto back = images.image(saved.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bytes, img.bytes);
  EXPECT_EQ(back->content_type, "image/png");
  EXPECT_FALSE(images.image("00000000-0000-4000-8000-000000000000"));
}

TYPED_TEST(StoreContract, SettingsDefaultThenSaved) {
  auto& settings = *this->stores.settings;
  // Before any put, a business reads the defaults.
  auto d = settings.settings(this->a.business.id);
  EXPECT_EQ(d.business_profile, "retail");
  EXPECT_EQ(d.theme, "dark");
  settings.put_settings(this->a.business.id, PosSettings{"restaurant", "slate", R"({"tips":true})", "Bye"});
  // The second put replaces the first, theme included.
  settings.put_settings(this->a.business.id, PosSettings{"restaurant", "light", R"({"tips":true})", "Bye"});
  auto s = settings.settings(this->a.business.id);
  EXPECT_EQ(s.theme, "light");
  EXPECT_EQ(s.features_json, R"({"tips":true})");
}

// One line of two at 250 cents, gross and total 500, under totals whose total is also 500.
Order small_order(int64_t business_id, const std::string& customer) {
  Order o;
  o.business_id = business_id;
  o.customer_name = customer;
  o.created_at = o.updated_at = 1;
  OrderLine l;
  l.name = "Tea";
  l.quantity = 2;
  l.unit_price_cents = 250;
  // The orders domain hands the store its amounts; the store keeps them.
  l.gross_cents = l.total_cents = 500;
  o.items.push_back(l);
  o.totals = {500, 0, 0, 500};
  return o;
}

TYPED_TEST(StoreContract, OrdersAreNumberedPerBusinessAndKeyedOnce) {
  auto& orders = *this->stores.orders;
  const int64_t A = this->a.business.id, B = this->b.business.id;
  // The answer kept with a key is 201 and the order id, so a replay can be matched to the order it
  // made.
  auto answer = [](const Order& o) { return StoredAnswer{201, std::to_string(o.id)}; };
  IdempotencyKey key{A, "k1", "hash-1"};
  // The first use of key k1 makes order number 1, with ids given to its lines.
  auto first = orders.create_order(small_order(A, "Ann"), key, answer);
  ASSERT_TRUE(std::holds_alternative<Order>(first));
  const Order made = std::get<Order>(first);
  EXPECT_EQ(made.number, 1);
  EXPECT_EQ(made.totals.total, 500);
  ASSERT_EQ(made.items.size(), 1u);
  EXPECT_GT(made.items[0].id, 0);

  // The same key and hash replay the kept answer without a new order. The same key with another
  // hash is flagged as a different request.
  auto again = orders.create_order(small_order(A, "Ann"), key, answer);
  ASSERT_TRUE(std::holds_alternative<SeenKey>(again));
  EXPECT_TRUE(std::get<SeenKey>(again).same_request);
  EXPECT_EQ(std::get<SeenKey>(again).answer.body, std::to_string(made.id));
  auto clash = orders.create_order(small_order(A, "Eve"), IdempotencyKey{A, "k1", "hash-2"}, answer);
  ASSERT_TRUE(std::holds_alternative<SeenKey>(clash));
  EXPECT_FALSE(std::get<SeenKey>(clash).same_request);
  // The same key in another business is that business's own.
  auto theirs = orders.create_order(small_order(B, "Ann Other"), IdempotencyKey{B, "k1", "hash-1"}, answer);
  ASSERT_TRUE(std::holds_alternative<Order>(theirs));
  // B's first order is number 1 as well, and A's next, made without a key, is 2: numbers run per
  // business.
  EXPECT_EQ(std::get<Order>(theirs).number, 1);
  EXPECT_EQ(std::get<Order>(orders.create_order(small_order(A, "Cy"), std::nullopt, answer)).number, 2);

  EXPECT_FALSE(orders.order(B, made.id));
  EXPECT_EQ(orders.order(A, made.id)->totals.total, 500);
  OrderQuery q;
  q.business_id = A;
  EXPECT_EQ(orders.orders(q).total, 2);
  // The search ignores letter case and stays within A.
  q.search = "ann";  // B's Ann is not A's
  EXPECT_EQ(orders.orders(q).total, 1);
  EXPECT_EQ(orders.orders(q).orders.at(0).id, made.id);
  // A new order counts as pending.
  q.status = "pending";
  EXPECT_EQ(orders.orders(q).total, 1);
}

TYPED_TEST(StoreContract, AStaleOrderWriteChangesNothing) {
  auto& orders = *this->stores.orders;
  auto answer = [](const std::optional<Order>&) { return StoredAnswer{200, "{}"}; };
  Order o = std::get<Order>(orders.create_order(small_order(this->a.business.id, "Ann"), std::nullopt,
                                                [](const Order&) { return StoredAnswer{}; }));
  // Both copies start from the same version, so saving first makes second stale.
  Order first = o, second = o;
  first.status = "paid";
  OrderLine extra;
  extra.name = "Cake";
  extra.unit_price_cents = 300;
  first.items.push_back(extra);
  first.totals = {800, 0, 0, 800};
  // The saved order carries its new line and totals.
  auto saved = std::get<std::optional<Order>>(orders.save_order(first, std::nullopt, answer));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->totals.total, 800);
  second.status = "voided";
  second.items[0].voided = true;
  // The stale save returns no order, and neither its void nor its status is written.
  EXPECT_FALSE(std::get<std::optional<Order>>(orders.save_order(second, std::nullopt, answer)));
  auto now = orders.order(this->a.business.id, o.id);
  EXPECT_EQ(now->status, "paid");
  EXPECT_FALSE(now->items[0].voided);
  EXPECT_EQ(now->items.size(), 2u);
  EXPECT_EQ(now->totals.total, 800);
  // The search follows the saved status and lines.
  OrderQuery q;
  q.business_id = this->a.business.id;
  // The search now finds the order through its new line and its saved paid status.
  q.search = "cake";
  q.status = "paid";
  EXPECT_EQ(orders.orders(q).total, 1);
  q.status = "pending";
  EXPECT_EQ(orders.orders(q).total, 0);
  // Another business's id names nothing to write.
  Order foreign = *now;
  foreign.business_id = this->b.business.id;
  EXPECT_FALSE(std::get<std::optional<Order>>(orders.save_order(foreign, std::nullopt, answer)));
}

TYPED_TEST(StoreContract, MailWaitsUntilDueAndKeepsItsOutcome) {
  auto& mail = *this->stores.mail;
  OutgoingMail m;
  m.business_id = this->a.business.id;
  m.recipient = "guest@example.test";
  m.message = "Subject: hi\r\n\r\nhello\r\n";
  // Due from 1000 on: not at 999, but at 1000.
  m.next_attempt_at = 1000;
  m.created_at = 1;
  m = mail.enqueue(m);
  EXPECT_TRUE(mail.due(999, 10).empty());
  ASSERT_EQ(mail.due(1000, 10).size(), 1u);
  EXPECT_EQ(mail.next_due(), 1000);
  // The retry records one attempt and the error, and moves the next attempt to 5000.
  mail.mark_retry(m.id, 1, 5000, "connection refused");
  EXPECT_TRUE(mail.due(4999, 10).empty());
  EXPECT_EQ(mail.due(5000, 10)[0].attempts, 1);
  // A sent mail is never due again, and nothing is left waiting.
  mail.mark_sent(m.id);
  EXPECT_TRUE(mail.due(1'000'000, 10).empty());
  EXPECT_FALSE(mail.next_due());
  EXPECT_EQ(mail.mail(this->a.business.id, m.id)->status, "sent");
  // Looking it up under B finds nothing.
  EXPECT_FALSE(mail.mail(this->b.business.id, m.id));
}

TYPED_TEST(StoreContract, AChargePaysItsOrderOnceAndFillsTheDrawer) {
  auto& st = this->stores;
  const int64_t A = this->a.business.id, B = this->b.business.id;
  Terminal t;
  t.business_id = A;
  t.location_id = this->a.location.id;
  t.name = "Till";
  t = st.terminals->create_terminal(t);
  RegisterSession s;
  s.business_id = A;
  s.location_id = t.location_id;
  s.terminal_id = t.id;
  s.opening_float = 20000;
  s.opened_at = 100;
  auto none = [](const auto&) { return StoredAnswer{}; };
  auto opened = std::get<OpenedSession>(st.cash->open_session(s, std::nullopt, none));
  ASSERT_TRUE(opened.created);
  // A second open on the same terminal returns the open session unchanged, and its float of 1 is
  // ignored.
  s.opening_float = 1;
  auto again = std::get<OpenedSession>(st.cash->open_session(s, std::nullopt, none));
  EXPECT_FALSE(again.created);  // one open session per terminal
  EXPECT_EQ(again.session.id, opened.session.id);
  EXPECT_EQ(again.session.opening_float, 20000);

  Order o = std::get<Order>(st.orders->create_order(small_order(A, "Ann"), std::nullopt, none));
  o.location_id = t.location_id;
  Payment p;
  p.business_id = A;
  p.order_id = o.id;
  p.method = "cash";
  p.amount = p.cash = p.order_total = 500;
  p.session_id = opened.session.id;
  p.location_id = t.location_id;
  p.created_at = 200;
  // A charge must match both the business and the order's version: B's view and a wrong version
  // each give changed and pay nothing.
  Payment stale = p;
  stale.business_id = B;  // another business's view of the id
  EXPECT_EQ(std::get<ChargeResult>(st.payments->charge(stale, o.version, std::nullopt, none)).outcome, ChargeOutcome::changed);
  EXPECT_EQ(std::get<ChargeResult>(st.payments->charge(p, o.version + 1, std::nullopt, none)).outcome, ChargeOutcome::changed);
  auto first = std::get<ChargeResult>(st.payments->charge(p, o.version, std::nullopt, none));
  EXPECT_EQ(first.outcome, ChargeOutcome::charged);
  // A second charge on the paid order reports the first payment, and only that one is stored.
  auto second = std::get<ChargeResult>(st.payments->charge(p, o.version + 1, std::nullopt, none));
  EXPECT_EQ(second.outcome, ChargeOutcome::already_paid);
  EXPECT_EQ(second.payment.id, first.payment.id);
  EXPECT_EQ(st.orders->order(A, o.id)->status, "paid");
  EXPECT_EQ(st.payments->payments(A, o.id).size(), 1u);
  EXPECT_TRUE(st.payments->payments(B, o.id).empty());

  CashMovement m;
  m.business_id = A;
  m.session_id = opened.session.id;
  m.location_id = t.location_id;
  m.terminal_id = t.id;
  m.type = "drop";
  m.amount = 10000;
  m.created_at = 300;
  // The drop is recorded on the open session, while B's copy finds no session.
  EXPECT_EQ(std::get<MovementResult>(st.cash->add_movement(m, std::nullopt, none)).outcome, MoveOutcome::recorded);
  CashMovement foreign = m;
  foreign.business_id = B;
  EXPECT_EQ(std::get<MovementResult>(st.cash->add_movement(foreign, std::nullopt, none)).outcome, MoveOutcome::not_found);
  // Expected cash traced: the 20000 float plus the 500 cash sale minus the 10000 drop is 10500.
  EXPECT_EQ(st.cash->session(A, opened.session.id)->expected(), 20000 + 500 - 10000);
  EXPECT_FALSE(st.cash->session(B, opened.session.id));

  EXPECT_EQ(std::get<ClosedSession>(st.cash->close_session(B, opened.session.id, 0, std::nullopt, std::nullopt, std::nullopt, 400,
                                                           std::nullopt, none)).outcome,
            CloseOutcome::not_found);
  // Counting 10000 against the expected 10500 closes with a variance of -500, and the closed
  // session then refuses movements.
  auto closed = std::get<ClosedSession>(st.cash->close_session(A, opened.session.id, 10000, std::nullopt, std::nullopt,
                                                               std::nullopt, 400, std::nullopt, none));
  EXPECT_EQ(closed.outcome, CloseOutcome::closed);
  EXPECT_EQ(*closed.session.expected_at_close, 10500);
  EXPECT_EQ(*closed.session.variance, -500);
  EXPECT_EQ(std::get<MovementResult>(st.cash->add_movement(m, std::nullopt, none)).outcome, MoveOutcome::session_closed);

  // The window from 0 to 1000 covers everything made at 100 to 400. Filtering to B's location, or
  // asking as B, sees none of it.
  DayQuery q{A, 0, 1000, std::nullopt};
  auto day = st.reports->day(q);
  EXPECT_EQ(day.gross_sales, 500);
  EXPECT_EQ(day.cash_sales, 500);
  EXPECT_EQ(day.cash_drops, 10000);
  EXPECT_EQ(day.opening_float, 20000);
  EXPECT_EQ(day.closing_cash, 10500);
  q.locations = std::vector<int64_t>{this->b.location.id};
  EXPECT_EQ(st.reports->day(q).gross_sales, 0);
  EXPECT_EQ(st.reports->day(DayQuery{B, 0, 1000, std::nullopt}).cash_drops, 0);
  // With the first session closed, the terminal may open a new one.
  EXPECT_TRUE(std::get<OpenedSession>(st.cash->open_session(s, std::nullopt, none)).created);  // the next session
}

}  // namespace
}  // namespace halvo_test
