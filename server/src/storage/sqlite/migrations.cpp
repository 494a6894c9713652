/*
 * Brings a SQLite database up to the current schema by running numbered migrations in order. Each
 * migration is a function over the connection: most run fixed SQL, one converts menu prices to
 * cents in code, and one fills in the status letters of the order search index before running. A
 * migration's version is its position in migrations(), counted from 1, and schema_migrations
 * records which ones have been applied. migrate runs each missing version in its own transaction
 * together with its record, so a version's changes and its row commit together.
 */
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/money.hpp"
#include "common/time.hpp"
#include "domains/orders/model.hpp"
#include "storage/sqlite/connection.hpp"

namespace halvo_server::sqlite {

namespace {

// Schema versions in order. Never edit a shipped entry; append a new one.
const char* const kSqlMigrations[] = {
    R"sql(
CREATE TABLE businesses (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  address TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  currency TEXT NOT NULL DEFAULT 'USD',
  timezone TEXT NOT NULL DEFAULT 'UTC',
  logo_url TEXT NOT NULL DEFAULT '',
  owner_user_id INTEGER,
  created_at INTEGER NOT NULL
);
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  email TEXT UNIQUE COLLATE NOCASE,
  name TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('owner', 'admin', 'member')),
  password_hash TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX accounts_business ON accounts(business_id);
CREATE TABLE locations (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  name TEXT NOT NULL,
  address TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL
);
CREATE INDEX locations_business ON locations(business_id);
CREATE TABLE location_access (
  user_id INTEGER NOT NULL REFERENCES accounts(id),
  location_id INTEGER NOT NULL REFERENCES locations(id),
  can_manage_pos_users INTEGER NOT NULL DEFAULT 0,
  can_manage_terminals INTEGER NOT NULL DEFAULT 0,
  can_view_reports INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (user_id, location_id)
);
CREATE TABLE terminals (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  location_id INTEGER NOT NULL REFERENCES locations(id),
  name TEXT NOT NULL,
  device_id TEXT,
  type TEXT NOT NULL DEFAULT 'pos',
  is_active INTEGER NOT NULL DEFAULT 1,
  last_seen_at INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX terminals_business ON terminals(business_id);
CREATE TABLE pos_users (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  user_id INTEGER NOT NULL REFERENCES accounts(id),
  location_id INTEGER NOT NULL REFERENCES locations(id),
  name TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'cashier',
  is_active INTEGER NOT NULL DEFAULT 1,
  can_void INTEGER NOT NULL DEFAULT 0,
  can_refund INTEGER NOT NULL DEFAULT 0,
  can_open_drawer INTEGER NOT NULL DEFAULT 0,
  can_apply_discount INTEGER NOT NULL DEFAULT 0,
  max_discount_pct REAL NOT NULL DEFAULT 0,
  pin_hash TEXT,
  failed_pins INTEGER NOT NULL DEFAULT 0,
  locked_until INTEGER NOT NULL DEFAULT 0,
  UNIQUE (user_id, location_id)
);
CREATE INDEX pos_users_business ON pos_users(business_id, location_id);
CREATE TABLE pos_settings (
  business_id INTEGER PRIMARY KEY REFERENCES businesses(id),
  business_profile TEXT NOT NULL,
  theme TEXT NOT NULL,
  features TEXT NOT NULL,
  receipt_footer TEXT NOT NULL
);
CREATE TABLE menu_items (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  name TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT '',
  price REAL NOT NULL DEFAULT 0,
  image TEXT NOT NULL DEFAULT '',
  available INTEGER NOT NULL DEFAULT 1,
  sku TEXT NOT NULL DEFAULT '',
  stock REAL,
  description TEXT NOT NULL DEFAULT '',
  tax_rate REAL,
  barcode TEXT NOT NULL DEFAULT ''
);
CREATE INDEX menu_items_business ON menu_items(business_id);
)sql",
    R"sql(
CREATE TABLE images (
  id TEXT PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  content_type TEXT NOT NULL,
  bytes BLOB NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX images_business ON images(business_id);
)sql",
    R"sql(
CREATE TABLE order_counters (
  business_id INTEGER PRIMARY KEY REFERENCES businesses(id),
  last_number INTEGER NOT NULL
);
CREATE TABLE orders (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  number INTEGER NOT NULL,
  location_id INTEGER,
  table_id INTEGER,
  session_id INTEGER,
  customer_id INTEGER,
  type TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  customer_name TEXT NOT NULL DEFAULT '',
  payment_method TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  void_reason TEXT NOT NULL DEFAULT '',
  subtotal_cents INTEGER NOT NULL,
  discount_cents INTEGER NOT NULL,
  tax_cents INTEGER NOT NULL,
  total_cents INTEGER NOT NULL,
  client_subtotal_cents INTEGER,
  client_discount_cents INTEGER,
  client_tax_cents INTEGER,
  client_total_cents INTEGER,
  search TEXT NOT NULL DEFAULT '',
  created_by INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  paid_at INTEGER,
  voided_at INTEGER,
  sent_at INTEGER,
  version INTEGER NOT NULL DEFAULT 1,
  UNIQUE (business_id, number)
);
CREATE INDEX orders_by_status ON orders(business_id, status);
-- The search reads only this index: the text and what filters beside it.
CREATE INDEX orders_search ON orders(business_id, search, status, number);
CREATE TABLE order_items (
  id INTEGER PRIMARY KEY,
  order_id INTEGER NOT NULL REFERENCES orders(id),
  menu_item_id INTEGER,
  name TEXT NOT NULL,
  notes TEXT NOT NULL DEFAULT '',
  quantity INTEGER NOT NULL,
  unit_price_cents INTEGER NOT NULL,
  discount_pct INTEGER NOT NULL DEFAULT 0,
  tax_rate INTEGER NOT NULL DEFAULT 0,
  voided INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX order_items_order ON order_items(order_id);
CREATE TABLE idempotency_keys (
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  key TEXT NOT NULL,
  request_hash TEXT NOT NULL,
  status INTEGER NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (business_id, key)
);
CREATE INDEX idempotency_keys_age ON idempotency_keys(created_at);
CREATE TABLE receipts (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  order_id INTEGER NOT NULL REFERENCES orders(id),
  order_number INTEGER NOT NULL,
  customer_name TEXT NOT NULL DEFAULT '',
  subtotal_cents INTEGER NOT NULL,
  discount_cents INTEGER NOT NULL,
  tax_cents INTEGER NOT NULL,
  total_cents INTEGER NOT NULL,
  items TEXT NOT NULL,
  payments TEXT NOT NULL,
  printed_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX receipts_business ON receipts(business_id, id);
CREATE INDEX receipts_order ON receipts(business_id, order_id);
CREATE TABLE mail_outbox (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  receipt_id INTEGER REFERENCES receipts(id),
  recipient TEXT NOT NULL,
  message TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('queued', 'sent', 'failed')),
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_at INTEGER NOT NULL,
  last_error TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  sent_at INTEGER
);
CREATE INDEX mail_outbox_due ON mail_outbox(status, next_attempt_at);
CREATE INDEX mail_outbox_receipt ON mail_outbox(receipt_id);
)sql",
    R"sql(
-- Contentless: the text is the order's search text behind marks for its
-- business and status (between control characters no stored text can hold,
-- so no text can fake them).
CREATE VIRTUAL TABLE orders_fts USING fts5(search, content='', tokenize='trigram');
INSERT INTO orders_fts (rowid, search)
  SELECT id, char(31) || 'b' || business_id || char(31) || ' ' || char(31) || 's' || status || char(31) || ' ' || search
  FROM orders;
)sql",
    R"sql(
-- Shorter marks: one trigram each for a business id under 10 and a status,
-- so a filtered count reads far fewer index entries.
DROP TABLE orders_fts;
CREATE VIRTUAL TABLE orders_fts USING fts5(search, content='', tokenize='trigram');
INSERT INTO orders_fts (rowid, search)
  SELECT id, char(29) || business_id || char(29) || ' ' || char(30) ||
    @STATUS_LETTER@ ||
    char(30) || ' ' || search
  FROM orders;
)sql",
};

// Version 8: charges, register sessions with their cash movements, and loyalty points.
const char* const kMoneyTables = R"sql(
ALTER TABLE orders ADD COLUMN tip_cents INTEGER NOT NULL DEFAULT 0;
CREATE TABLE register_sessions (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  location_id INTEGER NOT NULL REFERENCES locations(id),
  terminal_id INTEGER NOT NULL REFERENCES terminals(id),
  status TEXT NOT NULL CHECK (status IN ('open', 'closed')),
  opening_float_cents INTEGER NOT NULL,
  opened_by INTEGER,
  opened_at INTEGER NOT NULL,
  notes TEXT NOT NULL DEFAULT '',
  closed_by INTEGER,
  closed_at INTEGER,
  counted_cents INTEGER,
  expected_cents INTEGER,
  variance_cents INTEGER,
  client_expected_cents INTEGER,
  client_variance_cents INTEGER
);
-- One open session per terminal, whatever races.
CREATE UNIQUE INDEX register_sessions_one_open ON register_sessions(terminal_id) WHERE status = 'open';
CREATE INDEX register_sessions_business ON register_sessions(business_id, opened_at);
CREATE TABLE cash_movements (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  session_id INTEGER NOT NULL REFERENCES register_sessions(id),
  location_id INTEGER NOT NULL,
  terminal_id INTEGER NOT NULL,
  type TEXT NOT NULL CHECK (type IN ('drop', 'paid_out', 'paid_in')),
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  reason TEXT NOT NULL DEFAULT '',
  employee_id INTEGER,
  pos_user_id INTEGER,
  created_by INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX cash_movements_session ON cash_movements(session_id, id);
CREATE INDEX cash_movements_day ON cash_movements(business_id, created_at);
CREATE TABLE payments (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  order_id INTEGER NOT NULL REFERENCES orders(id),
  location_id INTEGER,
  terminal_id INTEGER,
  session_id INTEGER REFERENCES register_sessions(id),
  method TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  order_total_cents INTEGER NOT NULL,
  tax_cents INTEGER NOT NULL,
  tip_cents INTEGER NOT NULL,
  cash_cents INTEGER NOT NULL,
  card_cents INTEGER NOT NULL DEFAULT 0,
  tendered_cents INTEGER,
  change_cents INTEGER NOT NULL DEFAULT 0,
  tenders TEXT NOT NULL DEFAULT '[]',
  pos_user_id INTEGER,
  created_by INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX payments_order ON payments(business_id, order_id);
CREATE INDEX payments_day ON payments(business_id, created_at);
CREATE INDEX payments_session ON payments(session_id);
CREATE TABLE loyalty_points (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id),
  customer_id INTEGER NOT NULL,
  order_id INTEGER NOT NULL REFERENCES orders(id),
  points INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE (business_id, order_id)
);
CREATE INDEX loyalty_points_customer ON loyalty_points(business_id, customer_id);
CREATE INDEX orders_voided ON orders(business_id, voided_at) WHERE voided_at IS NOT NULL;
)sql";

// Version 3: money as whole cents. Each REAL price is converted once, with the
// same rounding as the JSON boundary, so a stored 4.5 stays 4.5.
void money_in_cents(Conn& cn) {
  // The new column is added first so the values can be copied in before the REAL column is
  // dropped; its default of 0 fills every row until then.
  cn.exec("ALTER TABLE menu_items ADD COLUMN price_cents INTEGER NOT NULL DEFAULT 0");
  // All ids and prices are read and the statement closed before any update runs, so the updates
  // never change the table under an open read.
  std::vector<std::pair<int64_t, double>> prices;
  {
    auto s = cn.q("SELECT id, price FROM menu_items");
    while (s.step()) prices.emplace_back(s.i(0), s.d(1));
  }
  for (const auto& [id, price] : prices)
    cn.q("UPDATE menu_items SET price_cents = ? WHERE id = ?").binds({cents_from_number(price).value_or(0), id}).run();
  // Dropped only after every row has its cents value.
  cn.exec("ALTER TABLE menu_items DROP COLUMN price");
}

// Version 11's SQL. Each existing item gets one price row valid from 0, so price_at finds a price
// for any time. The two triggers then record a new row stamped with the current Unix time when an
// item is inserted, or when its price_cents or tax_rate actually changes. IS NOT compares NULLs as
// equal, so setting a NULL rate to NULL again adds no row. The menu store's update sets both
// columns every time, so the WHEN clause is what keeps unchanged prices out.
constexpr const char* kPriceHistory = R"SQL(
ALTER TABLE order_items ADD COLUMN menu_price_cents INTEGER;
ALTER TABLE order_items ADD COLUMN override_by INTEGER;
CREATE TABLE menu_item_prices (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL,
  menu_item_id INTEGER NOT NULL REFERENCES menu_items(id),
  price_cents INTEGER NOT NULL,
  tax_rate REAL,
  valid_from INTEGER NOT NULL
);
CREATE INDEX menu_item_prices_item ON menu_item_prices(menu_item_id, valid_from);
INSERT INTO menu_item_prices (business_id, menu_item_id, price_cents, tax_rate, valid_from)
  SELECT business_id, id, price_cents, tax_rate, 0 FROM menu_items;
CREATE TRIGGER menu_item_priced AFTER INSERT ON menu_items BEGIN
  INSERT INTO menu_item_prices (business_id, menu_item_id, price_cents, tax_rate, valid_from)
    VALUES (NEW.business_id, NEW.id, NEW.price_cents, NEW.tax_rate, CAST(strftime('%s', 'now') AS INTEGER));
END;
CREATE TRIGGER menu_item_repriced AFTER UPDATE OF price_cents, tax_rate ON menu_items
  WHEN NEW.price_cents IS NOT OLD.price_cents OR NEW.tax_rate IS NOT OLD.tax_rate BEGIN
  INSERT INTO menu_item_prices (business_id, menu_item_id, price_cents, tax_rate, valid_from)
    VALUES (NEW.business_id, NEW.id, NEW.price_cents, NEW.tax_rate, CAST(strftime('%s', 'now') AS INTEGER));
END;
)SQL";

// The status's letter in the order search, as the order store writes it: its
// position in the one status list.
std::string with_status_letters(std::string sql) {
  // Builds a CASE over the status column from kOrderStatuses: the status at index i maps to the
  // letter 'a' + i. With three listed statuses, the first gives 'a', the second 'b' and the third
  // 'c'. These letters must match status_mark in the order store, which writes the same marks for
  // new and changed orders.
  std::string expr = "CASE status";
  for (std::size_t i = 0; i < kOrderStatuses.size(); ++i)
    expr += " WHEN '" + std::string(kOrderStatuses[i].name) + "' THEN '" + static_cast<char>('a' + i) + "'";
  // 'z' also matches status_mark, which uses it for any status not in the list.
  expr += " ELSE 'z' END";
  const std::string mark = "@STATUS_LETTER@";
  // Only the first @STATUS_LETTER@ is replaced; the version 6 SQL holds it once.
  sql.replace(sql.find(mark), mark.size(), expr);
  return sql;
}

// Entry v - 1 is schema version v, so entries may only be appended: inserting or reordering would
// make an existing database skip or rerun a step. The kSqlMigrations strings sit at different
// positions, because money_in_cents comes between the second and third of them. The list is built
// once, on first use.
const std::vector<std::function<void(Conn&)>>& migrations() {
  static const std::vector<std::function<void(Conn&)>> all = {
      [](Conn& cn) { cn.exec(kSqlMigrations[0]); },
      [](Conn& cn) { cn.exec(kSqlMigrations[1]); },
      money_in_cents,
      [](Conn& cn) { cn.exec(kSqlMigrations[2]); },
      [](Conn& cn) { cn.exec(kSqlMigrations[3]); },
      [](Conn& cn) { cn.exec(with_status_letters(kSqlMigrations[4]).c_str()); },
      // Version 7: accounts can be deactivated, and signed-out tokens are kept until they expire.
      [](Conn& cn) {
        // Both statements go in one exec call, and existing accounts default to active.
        cn.exec("ALTER TABLE accounts ADD COLUMN is_active INTEGER NOT NULL DEFAULT 1;"
                "CREATE TABLE revoked_tokens (token_hash TEXT PRIMARY KEY, expires_at INTEGER NOT NULL);");
      },
      [](Conn& cn) { cn.exec(kMoneyTables); },
      // Version 9: the till's own tax rate over the whole order.
      [](Conn& cn) { cn.exec("ALTER TABLE orders ADD COLUMN tax_rate INTEGER NOT NULL DEFAULT 0"); },
      // Version 10: devices that have signed in before, so they can still sign
      // in while their account is under a guessing flood.
      [](Conn& cn) {
        // The key pairs a token hash with an account, so one device token can be remembered for
        // several accounts. The index serves lookups of an account's devices by when they were
        // used.
        cn.exec("CREATE TABLE signed_in_devices (token_hash TEXT NOT NULL, account_id INTEGER NOT NULL REFERENCES accounts(id), "
                "expires_at INTEGER NOT NULL, used_at INTEGER NOT NULL, PRIMARY KEY (token_hash, account_id));"
                "CREATE INDEX signed_in_devices_account ON signed_in_devices(account_id, used_at);");
      },
      // Version 11: every menu price with the time it came in force, so a sale
      // rung up earlier is priced as it was; a line keeps the menu price and
      // who overrode it.
      [](Conn& cn) { cn.exec(kPriceHistory); },
  };
  return all;
}

}  // namespace

// The newest version is the number of migrations, eleven here.
int64_t latest_schema_version() { return static_cast<int64_t>(migrations().size()); }

void migrate(Conn& cn, std::optional<int64_t> to) {
  // Created on first run, so a new database starts at version 0.
  cn.exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)");
  int64_t current = 0;
  {
    // COALESCE makes an empty table read as version 0, since MAX over no rows is NULL.
    auto s = cn.q("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
    if (s.step()) current = s.i(0);
  }
  int64_t total = latest_schema_version();
  // A database already past the newest known version is refused rather than run with a schema this
  // code doesn't know.
  if (current > total) throw std::runtime_error("the database was written by a newer version of the service");
  // The optional target can't go past the newest version. A target at or below the current one
  // runs nothing, so nothing is ever rolled back. With current 4, total 11 and a target of 6,
  // versions 5 and 6 run; with no target, 5 through 11 run.
  int64_t target = to ? std::min(*to, total) : total;
  for (int64_t v = current + 1; v <= target; ++v) {
    // One transaction per version: if a later version throws, the earlier ones stay applied and
    // recorded, and the next migrate call starts from the first unrecorded version.
    Tx tx(cn);
    // Version v runs the entry at index v - 1.
    migrations()[static_cast<std::size_t>(v - 1)](cn);
    // The version is recorded inside the same transaction as its changes, stamped with
    // now_seconds.
    cn.q("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)").binds({v, now_seconds()}).run();
    tx.commit();
  }
}

}  // namespace halvo_server::sqlite
