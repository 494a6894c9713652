/*
 * Implements Store on SQLite with one writer connection and four read-only readers on the same
 * database file in WAL mode. Every write method holds the writer's mutex for its whole body, and
 * every read method borrows a reader through a Lease that holds that reader's mutex. Each
 * connection prepares a statement once per distinct SQL text and keeps it; Stmt borrows it for one
 * call and resets it when it goes out of scope. The constructor migrates the schema on the writer
 * before the readers open, and Tx wraps multi-statement writes so they commit or roll back
 * together.
 */
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <variant>

#include "store.hpp"
#include "util.hpp"

namespace halvo_server {

namespace {

// Schema versions in order. Never edit a shipped entry; append a new one.
const char* const kMigrations[] = {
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
};

using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

// A borrowed handle on a cached prepared statement: it binds, steps and reads columns but never
// finalizes. It cannot be copied, so the reset in its destructor runs once per use.
class Stmt {
 public:
  Stmt(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  Stmt(const Stmt&) = delete;
  ~Stmt() {
    // Resetting ends any read the statement left open, and clearing the bindings keeps one call's
    // values away from the next user of the cached statement.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Stmt& bind(int i, const Value& v) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(v)) rc = sqlite3_bind_null(s_, i);
    else if (auto* n = std::get_if<int64_t>(&v)) rc = sqlite3_bind_int64(s_, i, *n);
    else if (auto* d = std::get_if<double>(&v)) rc = sqlite3_bind_double(s_, i, *d);
    else {
      const auto& t = std::get<std::string>(v);
      // SQLITE_TRANSIENT makes SQLite copy the text, because the bound Value, often a temporary in
      // binds, can be gone before step runs.
      rc = sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
    check(rc);
    return *this;
  }
  Stmt& bind_blob(int i, std::string_view bytes) {
    // SQLITE_STATIC does not copy, so bytes must stay alive and unchanged until the statement has
    // run.
    check(sqlite3_bind_blob64(s_, i, bytes.data(), bytes.size(), SQLITE_STATIC));
    return *this;
  }
  // Binds in list order from position 1. With numbered parameters, position n is ?n, so roster's
  // {business_id, location_id} fills ?1 and ?2 wherever they appear.
  Stmt& binds(std::initializer_list<Value> values) {
    int i = 1;
    for (const auto& v : values) bind(i++, v);
    return *this;
  }
  // True while a row is ready, false once the statement is done; any other result throws.
  bool step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    check(rc);
    return false;
  }
  void run() {
    while (step()) {
    }
  }
  // Columns count from 0, while bind positions count from 1.
  int64_t i(int c) const { return sqlite3_column_int64(s_, c); }
  double d(int c) const { return sqlite3_column_double(s_, c); }
  bool null(int c) const { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
  std::string t(int c) const {
    auto p = sqlite3_column_text(s_, c);
    // A NULL column reads as an empty string; the byte count is taken after the text, so it
    // matches that text.
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s_, c)))
             : std::string();
  }
  std::string blob(int c) const {
    auto p = static_cast<const char*>(sqlite3_column_blob(s_, c));
    // NULL and a zero-length blob both give an empty string.
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, c))) : std::string();
  }
  // NULL becomes an empty optional rather than 0.
  std::optional<double> od(int c) const { return null(c) ? std::nullopt : std::optional<double>(d(c)); }

 private:
  void check(int rc) const {
    // Any code other than SQLITE_OK throws, with the connection's latest error message.
    if (rc != SQLITE_OK) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* s_;
};

// An absent optional is stored as NULL.
Value opt_text(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }
Value opt_real(const std::optional<double>& v) { return v ? Value(*v) : Value(nullptr); }
// An empty string is stored as NULL, so accounts without an email do not clash under the UNIQUE
// email column, which allows many NULLs.
Value text_or_null(const std::string& v) { return v.empty() ? Value(nullptr) : Value(v); }
// Booleans are stored as 0 and 1.
int64_t b(bool v) { return v ? 1 : 0; }

class SqliteStore final : public Store {
 public:
  // The writer opens and migrates first, so the readers open on the finished schema.
  explicit SqliteStore(const SqliteOptions& o) {
    open(writer_, o, false);
    migrate();
    // WAL lets readers run beside the writer, so a slow commit (fsync) does
    // not hold up reads.
    for (int i = 0; i < kReaders; ++i) {
      readers_.push_back(std::make_unique<Conn>());
      open(*readers_.back(), o, true);
    }
  }

  bool has_accounts() override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    auto s = cn.q("SELECT EXISTS (SELECT 1 FROM accounts)");
    // EXISTS yields one row holding 0 or 1.
    return s.step() && s.i(0) != 0;
  }

  // The owner account needs the business's id, and the business's owner_user_id needs the owner's
  // id, so both inserts and the back-link run in one transaction: all of them land or none do. biz
  // comes back with its id and owner_user_id filled, and the returned owner carries its id and the
  // owner role.
  Account create_business(Business& biz, Account owner) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    Tx tx(cn);
    int64_t now = now_seconds();
    cn.q("INSERT INTO businesses (name, address, phone, currency, timezone, logo_url, created_at) VALUES (?,?,?,?,?,?,?)")
        .binds({biz.name, biz.address, biz.phone, biz.currency, biz.timezone, biz.logo_url, now})
        .run();
    biz.id = sqlite3_last_insert_rowid(cn.db);
    owner.business_id = biz.id;
    owner.role = "owner";
    owner.id = insert_account(cn, owner);
    cn.q("UPDATE businesses SET owner_user_id = ? WHERE id = ?").binds({owner.id, biz.id}).run();
    biz.owner_user_id = owner.id;
    tx.commit();
    return owner;
  }

  // A single insert, so no transaction; a role other than owner, admin or member fails the table's
  // CHECK and throws.
  Account create_account(Account a) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    a.id = insert_account(cn, a);
    return a;
  }

  std::optional<Account> account_by_email(const std::string& email) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    // The email column compares with NOCASE, so the match ignores ASCII case. An empty email never
    // matches, because empty emails are stored as NULL.
    auto s = cn.q(kAccountSelect + std::string(" WHERE email = ?"));
    s.bind(1, email);
    if (!s.step()) return std::nullopt;
    return read_account(s);
  }

  std::optional<Account> account(int64_t id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    auto s = cn.q(kAccountSelect + std::string(" WHERE id = ?"));
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return read_account(s);
  }

  std::optional<Business> business(int64_t id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    // A business without an owner link reads owner_user_id as 0.
    auto s = cn.q("SELECT id, name, address, phone, currency, timezone, logo_url, COALESCE(owner_user_id, 0) "
               "FROM businesses WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    Business x;
    x.id = s.i(0);
    x.name = s.t(1);
    x.address = s.t(2);
    x.phone = s.t(3);
    x.currency = s.t(4);
    x.timezone = s.t(5);
    x.logo_url = s.t(6);
    x.owner_user_id = s.i(7);
    return x;
  }

  std::vector<Location> locations(int64_t business_id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    auto s = cn.q(kLocationSelect + std::string(" WHERE business_id = ? ORDER BY id"));
    s.bind(1, business_id);
    std::vector<Location> out;
    while (s.step()) out.push_back(read_location(s));
    return out;
  }

  std::optional<Location> location(int64_t business_id, int64_t id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    // Scoped by business, so an id that belongs to another business yields nothing; the other
    // single-row lookups below work the same way.
    auto s = cn.q(kLocationSelect + std::string(" WHERE business_id = ? AND id = ?"));
    s.binds({business_id, id});
    if (!s.step()) return std::nullopt;
    return read_location(s);
  }

  Location create_location(Location l) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    l.created_at = now_seconds();
    cn.q("INSERT INTO locations (business_id, name, address, phone, is_active, created_at) VALUES (?,?,?,?,?,?)")
        .binds({l.business_id, l.name, l.address, l.phone, b(l.is_active), l.created_at})
        .run();
    l.id = sqlite3_last_insert_rowid(cn.db);
    return l;
  }

  bool update_location(const Location& l) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    cn.q("UPDATE locations SET name = ?, address = ?, phone = ?, is_active = ? WHERE business_id = ? AND id = ?")
        .binds({l.name, l.address, l.phone, b(l.is_active), l.business_id, l.id})
        .run();
    // sqlite3_changes counts the rows the WHERE matched, even when no value changed, so false
    // means there is no such location in this business.
    return sqlite3_changes(cn.db) > 0;
  }

  std::vector<LocationAccess> access_of(int64_t user_id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    auto s = cn.q("SELECT location_id, can_manage_pos_users, can_manage_terminals, can_view_reports "
               "FROM location_access WHERE user_id = ? ORDER BY location_id");
    s.bind(1, user_id);
    std::vector<LocationAccess> out;
    while (s.step()) out.push_back({s.i(0), s.i(1) != 0, s.i(2) != 0, s.i(3) != 0});
    return out;
  }

  void assign(int64_t user_id, const LocationAccess& a) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    // Upsert: a second assignment for the same user and location replaces the three flags.
    cn.q("INSERT INTO location_access (user_id, location_id, can_manage_pos_users, can_manage_terminals, can_view_reports) "
      "VALUES (?,?,?,?,?) ON CONFLICT (user_id, location_id) DO UPDATE SET "
      "can_manage_pos_users = excluded.can_manage_pos_users, can_manage_terminals = excluded.can_manage_terminals, "
      "can_view_reports = excluded.can_view_reports")
        .binds({user_id, a.location_id, b(a.can_manage_pos_users), b(a.can_manage_terminals), b(a.can_view_reports)})
        .run();
  }

  std::vector<Terminal> terminals(int64_t business_id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    auto s = cn.q(kTerminalSelect + std::string(" WHERE business_id = ? ORDER BY id"));
    s.bind(1, business_id);
    std::vector<Terminal> out;
    while (s.step()) out.push_back(read_terminal(s));
    return out;
  }

  std::optional<Terminal> terminal(int64_t business_id, int64_t id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    auto s = cn.q(kTerminalSelect + std::string(" WHERE business_id = ? AND id = ?"));
    s.binds({business_id, id});
    if (!s.step()) return std::nullopt;
    return read_terminal(s);
  }

  Terminal create_terminal(Terminal t) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    t.created_at = now_seconds();
    cn.q("INSERT INTO terminals (business_id, location_id, name, device_id, type, is_active, created_at) "
      "VALUES (?,?,?,?,?,?,?)")
        .binds({t.business_id, t.location_id, t.name, opt_text(t.device_id), t.type, b(t.is_active), t.created_at})
        .run();
    t.id = sqlite3_last_insert_rowid(cn.db);
    return t;
  }

  bool update_terminal(const Terminal& t) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    // last_seen_at is left alone here; only heartbeat moves it.
    cn.q("UPDATE terminals SET location_id = ?, name = ?, device_id = ?, type = ?, is_active = ? "
      "WHERE business_id = ? AND id = ?")
        .binds({t.location_id, t.name, opt_text(t.device_id), t.type, b(t.is_active), t.business_id, t.id})
        .run();
    return sqlite3_changes(cn.db) > 0;
  }

  bool heartbeat(int64_t business_id, int64_t terminal_id, int64_t now) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    cn.q("UPDATE terminals SET last_seen_at = ? WHERE business_id = ? AND id = ?").binds({now, business_id, terminal_id}).run();
    return sqlite3_changes(cn.db) > 0;
  }

  std::vector<RosterEntry> roster(int64_t business_id, int64_t location_id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    // Lists the accounts that belong at the location: owners and admins, anyone with a POS user
    // there, and anyone with location access there. The POS user's name wins when it is non-empty.
    // Without a POS user, pos_user_id is 0, pos_role is empty and the entry counts as active.
    // UNIQUE (user_id, location_id) on pos_users keeps the join to one row per account, and rows
    // sort by the shown name, then by account id.
    auto s = cn.q(R"sql(
SELECT a.id, COALESCE(NULLIF(p.name, ''), a.name), a.role, COALESCE(p.id, 0), COALESCE(p.role, ''),
       p.pin_hash IS NOT NULL AND p.pin_hash <> '', COALESCE(p.is_active, 1)
FROM accounts a
LEFT JOIN pos_users p ON p.user_id = a.id AND p.location_id = ?2
WHERE a.business_id = ?1
  AND (a.role IN ('owner', 'admin') OR p.id IS NOT NULL
       OR EXISTS (SELECT 1 FROM location_access la WHERE la.user_id = a.id AND la.location_id = ?2))
ORDER BY 2, a.id)sql");
    s.binds({business_id, location_id});
    std::vector<RosterEntry> out;
    while (s.step()) {
      RosterEntry e;
      e.user_id = s.i(0);
      e.name = s.t(1);
      e.account_role = s.t(2);
      e.pos_user_id = s.i(3);
      e.pos_role = s.t(4);
      e.has_pin = s.i(5) != 0;
      e.is_active = s.i(6) != 0;
      out.push_back(std::move(e));
    }
    return out;
  }

  std::vector<PosUser> pos_users(int64_t business_id, std::optional<int64_t> location_id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    // ?2 IS NULL lets one statement serve both all locations and a single one.
    auto s = cn.q(kPosUserSelect + std::string(" WHERE business_id = ?1 AND (?2 IS NULL OR location_id = ?2) ORDER BY name, id"));
    s.binds({business_id, location_id ? Value(*location_id) : Value(nullptr)});
    std::vector<PosUser> out;
    while (s.step()) out.push_back(read_pos_user(s));
    return out;
  }

  std::optional<PosUser> pos_user(int64_t business_id, int64_t id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    auto s = cn.q(kPosUserSelect + std::string(" WHERE business_id = ? AND id = ?"));
    s.binds({business_id, id});
    if (!s.step()) return std::nullopt;
    return read_pos_user(s);
  }

  std::optional<PosUser> pos_user_at(int64_t business_id, int64_t user_id, int64_t location_id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    auto s = cn.q(kPosUserSelect + std::string(" WHERE business_id = ? AND user_id = ? AND location_id = ?"));
    s.binds({business_id, user_id, location_id});
    if (!s.step()) return std::nullopt;
    return read_pos_user(s);
  }

  PosUser create_pos_user(PosUser u) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    // failed_pins and locked_until start at their column defaults, 0; an empty pin_hash is stored
    // as NULL.
    cn.q("INSERT INTO pos_users (business_id, user_id, location_id, name, role, is_active, can_void, can_refund, "
      "can_open_drawer, can_apply_discount, max_discount_pct, pin_hash) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)")
        .binds({u.business_id, u.user_id, u.location_id, u.name, u.role, b(u.is_active), b(u.can_void),
                b(u.can_refund), b(u.can_open_drawer), b(u.can_apply_discount), u.max_discount_pct,
                text_or_null(u.pin_hash)})
        .run();
    u.id = sqlite3_last_insert_rowid(cn.db);
    return u;
  }

  bool update_pos_user(const PosUser& u) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    // Overwrites every mutable field, the PIN counters included; the POS user's business, account
    // and location are not set by this statement.
    cn.q("UPDATE pos_users SET name = ?, role = ?, is_active = ?, can_void = ?, can_refund = ?, can_open_drawer = ?, "
      "can_apply_discount = ?, max_discount_pct = ?, pin_hash = ?, failed_pins = ?, locked_until = ? "
      "WHERE business_id = ? AND id = ?")
        .binds({u.name, u.role, b(u.is_active), b(u.can_void), b(u.can_refund), b(u.can_open_drawer),
                b(u.can_apply_discount), u.max_discount_pct, text_or_null(u.pin_hash), int64_t{u.failed_pins},
                u.locked_until, u.business_id, u.id})
        .run();
    return sqlite3_changes(cn.db) > 0;
  }

  bool set_first_pin(int64_t business_id, int64_t id, const std::string& pin_hash) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    // Sets the PIN only when none is set. The writer lock serializes callers, so of two racing
    // first PINs only one gets true.
    cn.q("UPDATE pos_users SET pin_hash = ?, failed_pins = 0, locked_until = 0 "
      "WHERE business_id = ? AND id = ? AND (pin_hash IS NULL OR pin_hash = '')")
        .binds({pin_hash, business_id, id})
        .run();
    return sqlite3_changes(cn.db) > 0;
  }

  bool add_pin_failure(int64_t id, int max_failures, int64_t lock_until) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    // Both CASE expressions read the row's old failed_pins. Example with max_failures 5: at 3
    // failures the count becomes 4; at 4 the row locks until lock_until and the count returns to
    // 0.
    cn.q("UPDATE pos_users SET "
      "locked_until = CASE WHEN failed_pins + 1 >= ?1 THEN ?2 ELSE locked_until END, "
      "failed_pins = CASE WHEN failed_pins + 1 >= ?1 THEN 0 ELSE failed_pins + 1 END "
      "WHERE id = ?3")
        .binds({int64_t{max_failures}, lock_until, id})
        .run();
    // This runs under the same writer lock, so it reads back the update just made. It returns true
    // when the row now carries this lock_until, and false for an unknown id.
    auto s = cn.q("SELECT locked_until = ? FROM pos_users WHERE id = ?");
    s.binds({lock_until, id});
    return s.step() && s.i(0) != 0;
  }

  void clear_pin_failures(int64_t id) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    // The extra condition skips the write when nothing is set.
    cn.q("UPDATE pos_users SET failed_pins = 0, locked_until = 0 WHERE id = ? AND (failed_pins <> 0 OR locked_until <> 0)")
        .bind(1, id)
        .run();
  }

  PosSettings settings(int64_t business_id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    auto s = cn.q("SELECT business_profile, theme, features, receipt_footer FROM pos_settings WHERE business_id = ?");
    s.bind(1, business_id);
    // A business with no settings row gets a default-constructed PosSettings.
    PosSettings out;
    if (s.step()) {
      out.business_profile = s.t(0);
      out.theme = s.t(1);
      out.features_json = s.t(2);
      out.receipt_footer = s.t(3);
    }
    return out;
  }

  void put_settings(int64_t business_id, const PosSettings& x) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    // Upsert keyed by business: the row is created, or all four fields are replaced.
    cn.q("INSERT INTO pos_settings (business_id, business_profile, theme, features, receipt_footer) VALUES (?,?,?,?,?) "
      "ON CONFLICT (business_id) DO UPDATE SET business_profile = excluded.business_profile, theme = excluded.theme, "
      "features = excluded.features, receipt_footer = excluded.receipt_footer")
        .binds({business_id, x.business_profile, x.theme, x.features_json, x.receipt_footer})
        .run();
  }

  std::vector<MenuItem> menu_items(int64_t business_id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    auto s = cn.q(kMenuSelect + std::string(" WHERE business_id = ? ORDER BY category, name, id"));
    s.bind(1, business_id);
    std::vector<MenuItem> out;
    while (s.step()) out.push_back(read_menu_item(s));
    return out;
  }

  std::optional<MenuItem> menu_item(int64_t business_id, int64_t id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    auto s = cn.q(kMenuSelect + std::string(" WHERE business_id = ? AND id = ?"));
    s.binds({business_id, id});
    if (!s.step()) return std::nullopt;
    return read_menu_item(s);
  }

  // All items go in one transaction, so a failure rolls every insert back; each item gets its new
  // id written into the vector.
  void create_menu_items(std::vector<MenuItem>& items) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    Tx tx(cn);
    for (auto& m : items) {
      insert_menu_item(cn, m);
      m.id = sqlite3_last_insert_rowid(cn.db);
    }
    tx.commit();
  }

  StoredImage save_image(StoredImage img) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    // The image id is a fresh UUID string rather than a row number.
    img.id = new_uuid();
    img.created_at = now_seconds();
    auto s = cn.q("INSERT INTO images (id, business_id, content_type, bytes, created_at) VALUES (?,?,?,?,?)");
    // binds fills positions 1 to 3. The blob goes to position 4 on its own because bind_blob does
    // not copy, and img.bytes lives until run ends.
    s.binds({img.id, img.business_id, img.content_type}).bind_blob(4, img.bytes).bind(5, img.created_at).run();
    return img;
  }

  std::optional<StoredImage> image(const std::string& id) override {
    Lease lease = reader();
    Conn& cn = *lease.conn;
    auto s = cn.q("SELECT id, business_id, content_type, bytes, created_at FROM images WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return StoredImage{s.t(0), s.i(1), s.t(2), s.blob(3), s.i(4)};
  }

  bool update_menu_item(const MenuItem& m) override {
    std::lock_guard lk(writer_.mu);
    Conn& cn = writer_;
    cn.q("UPDATE menu_items SET name = ?, category = ?, price = ?, image = ?, available = ?, sku = ?, stock = ?, "
      "description = ?, tax_rate = ?, barcode = ? WHERE business_id = ? AND id = ?")
        .binds({m.name, m.category, m.price, m.image, b(m.available), m.sku, opt_real(m.stock), m.description,
                opt_real(m.tax_rate), m.barcode, m.business_id, m.id})
        .run();
    return sqlite3_changes(cn.db) > 0;
  }

 private:
  // Each select's column order is what the matching read_ function indexes by; change both
  // together.
  static constexpr const char* kAccountSelect =
      "SELECT id, business_id, COALESCE(email, ''), name, role, COALESCE(password_hash, '') FROM accounts";
  static constexpr const char* kLocationSelect =
      "SELECT id, business_id, name, address, phone, is_active, created_at FROM locations";
  static constexpr const char* kTerminalSelect =
      "SELECT id, business_id, location_id, name, device_id, type, is_active, last_seen_at, created_at FROM terminals";
  static constexpr const char* kPosUserSelect =
      "SELECT id, business_id, user_id, location_id, name, role, is_active, can_void, can_refund, can_open_drawer, "
      "can_apply_discount, max_discount_pct, COALESCE(pin_hash, ''), failed_pins, locked_until FROM pos_users";
  static constexpr const char* kMenuSelect =
      "SELECT id, business_id, name, category, price, image, available, sku, stock, description, tax_rate, barcode "
      "FROM menu_items";

  // One SQLite connection with its mutex and its statement cache. The connection is opened without
  // SQLite's own locking, so mu is what keeps two threads off it. The destructor finalizes every
  // cached statement before closing, because close refuses while statements remain open.
  struct Conn {
    sqlite3* db = nullptr;
    std::mutex mu;
    std::unordered_map<std::string, sqlite3_stmt*> cache;

    ~Conn() {
      for (auto& [_, st] : cache) sqlite3_finalize(st);
      sqlite3_close(db);
    }
    // Runs SQL that may hold several statements, as each migration does, and throws with SQLite's
    // message.
    void exec(const char* sql) {
      char* err = nullptr;
      if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error("sqlite: " + msg);
      }
    }
    // Statements are cached by their exact SQL text for the connection's lifetime. Every caller
    // builds that text from fixed pieces, so the cache stays small.
    Stmt q(const std::string& sql) {
      auto it = cache.find(sql);
      if (it == cache.end()) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
          throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
        it = cache.emplace(sql, st).first;
      }
      return Stmt(db, it->second);
    }
  };

  // Holds the chosen reader's mutex for as long as it lives. Each read method declares the lease
  // before its Stmt, so the statement is reset before the lock is released.
  struct Lease {
    std::unique_lock<std::mutex> lock;
    Conn* conn;
  };

  struct Tx {
    // IMMEDIATE takes the write lock at BEGIN, so a later statement in the transaction does not
    // fail with busy halfway through.
    explicit Tx(Conn& c) : c_(c) { c_.exec("BEGIN IMMEDIATE"); }
    void commit() {
      c_.exec("COMMIT");
      done_ = true;
    }
    ~Tx() {
      // Runs when commit was not reached, whether a statement threw or COMMIT itself did, and
      // undoes the transaction's writes.
      if (!done_) sqlite3_exec(c_.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Conn& c_;
    bool done_ = false;
  };

  static void open(Conn& c, const SqliteOptions& o, bool reader) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(o.path.c_str(), &c.db, flags, nullptr) != SQLITE_OK) {
      std::string msg = c.db ? sqlite3_errmsg(c.db) : "out of memory";
      throw std::runtime_error("cannot open " + o.path + ": " + msg);
    }
    // Waits up to 5000 ms for a lock held by another connection before a statement fails with
    // busy.
    sqlite3_busy_timeout(c.db, 5000);
    c.exec("PRAGMA journal_mode=WAL");
    c.exec(o.full_sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    // SQLite enforces foreign keys only on connections that turn them on, so every connection
    // does.
    c.exec("PRAGMA foreign_keys=ON");
    // Readers refuse any write.
    if (reader) c.exec("PRAGMA query_only=ON");
  }

  Lease reader() {
    // The atomic counter spreads the starting points: with four readers, a counter value of 6
    // starts at reader 2 and tries 2, 3, 0 and 1 without blocking.
    std::size_t first = next_reader_.fetch_add(1) % readers_.size();
    for (std::size_t i = 0; i < readers_.size(); ++i) {
      Conn& c = *readers_[(first + i) % readers_.size()];
      std::unique_lock lk(c.mu, std::try_to_lock);
      if (lk.owns_lock()) return Lease{std::move(lk), &c};
    }
    // When all readers are busy, wait on the starting one.
    Conn& c = *readers_[first];
    return Lease{std::unique_lock(c.mu), &c};
  }

  void migrate() {
    Conn& cn = writer_;
    // Holds one row per applied version; the highest is the schema's current version.
    cn.exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)");
    int64_t current = 0;
    {
      auto s = cn.q("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
      if (s.step()) current = s.i(0);
    }
    int64_t total = static_cast<int64_t>(std::size(kMigrations));
    // Having more versions recorded than this build knows means the schema is newer than this
    // code, so it refuses to run on it.
    if (current > total) throw std::runtime_error("the database was written by a newer version of the service");
    // Each pending version runs in its own transaction together with its record. With current 1
    // and two entries, only kMigrations[1] runs, as version 2. A failure leaves earlier versions
    // applied, and the next start continues from the failed one.
    for (int64_t v = current + 1; v <= total; ++v) {
      Tx tx(cn);
      cn.exec(kMigrations[v - 1]);
      cn.q("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)").binds({v, now_seconds()}).run();
      tx.commit();
    }
  }

  static int64_t insert_account(Conn& cn, const Account& a) {
    cn.q("INSERT INTO accounts (business_id, email, name, role, password_hash, created_at) VALUES (?,?,?,?,?,?)")
        .binds({a.business_id, text_or_null(a.email), a.name, a.role, text_or_null(a.password_hash), now_seconds()})
        .run();
    return sqlite3_last_insert_rowid(cn.db);
  }

  static void insert_menu_item(Conn& cn, const MenuItem& m) {
    cn.q("INSERT INTO menu_items (business_id, name, category, price, image, available, sku, stock, description, "
      "tax_rate, barcode) VALUES (?,?,?,?,?,?,?,?,?,?,?)")
        .binds({m.business_id, m.name, m.category, m.price, m.image, b(m.available), m.sku, opt_real(m.stock),
                m.description, opt_real(m.tax_rate), m.barcode})
        .run();
  }

  // Column indexes follow kAccountSelect; email and password hash read as empty when NULL.
  static Account read_account(const Stmt& s) {
    Account a;
    a.id = s.i(0);
    a.business_id = s.i(1);
    a.email = s.t(2);
    a.name = s.t(3);
    a.role = s.t(4);
    a.password_hash = s.t(5);
    return a;
  }
  static Location read_location(const Stmt& s) {
    Location l;
    l.id = s.i(0);
    l.business_id = s.i(1);
    l.name = s.t(2);
    l.address = s.t(3);
    l.phone = s.t(4);
    l.is_active = s.i(5) != 0;
    l.created_at = s.i(6);
    return l;
  }
  static Terminal read_terminal(const Stmt& s) {
    Terminal t;
    t.id = s.i(0);
    t.business_id = s.i(1);
    t.location_id = s.i(2);
    t.name = s.t(3);
    // A NULL device_id leaves the optional unset.
    if (!s.null(4)) t.device_id = s.t(4);
    t.type = s.t(5);
    t.is_active = s.i(6) != 0;
    t.last_seen_at = s.i(7);
    t.created_at = s.i(8);
    return t;
  }
  static PosUser read_pos_user(const Stmt& s) {
    PosUser u;
    u.id = s.i(0);
    u.business_id = s.i(1);
    u.user_id = s.i(2);
    u.location_id = s.i(3);
    u.name = s.t(4);
    u.role = s.t(5);
    u.is_active = s.i(6) != 0;
    u.can_void = s.i(7) != 0;
    u.can_refund = s.i(8) != 0;
    u.can_open_drawer = s.i(9) != 0;
    u.can_apply_discount = s.i(10) != 0;
    u.max_discount_pct = s.d(11);
    // An absent PIN reads as an empty string through the select's COALESCE.
    u.pin_hash = s.t(12);
    u.failed_pins = static_cast<int>(s.i(13));
    u.locked_until = s.i(14);
    return u;
  }
  static MenuItem read_menu_item(const Stmt& s) {
    MenuItem m;
    m.id = s.i(0);
    m.business_id = s.i(1);
    m.name = s.t(2);
    m.category = s.t(3);
    m.price = s.d(4);
    m.image = s.t(5);
    m.available = s.i(6) != 0;
    m.sku = s.t(7);
    // A NULL stock or tax rate reads back as unset.
    m.stock = s.od(8);
    m.description = s.t(9);
    m.tax_rate = s.od(10);
    m.barcode = s.t(11);
    return m;
  }

  // Number of read-only connections opened beside the writer.
  static constexpr int kReaders = 4;
  Conn writer_;
  std::vector<std::unique_ptr<Conn>> readers_;
  // Atomic because reader() runs from many threads with no shared lock.
  std::atomic<std::size_t> next_reader_{0};
};

}  // namespace

// Throws std::runtime_error when the file cannot be opened or a migration fails.
std::unique_ptr<Store> open_sqlite_store(const SqliteOptions& opts) { return std::make_unique<SqliteStore>(opts); }

}  // namespace halvo_server
