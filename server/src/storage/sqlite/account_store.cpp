/*
 * Stores accounts, businesses, revoked tokens and signed-in devices in SQLite behind the
 * AccountStore interface. Each method takes a reader or writer connection from the shared
 * Database, runs parameterized statements and maps rows into Account or Business values.
 * Multi-step writes are grouped in a Tx that is committed only after every statement has run.
 * Expired revoked tokens and devices are pruned on each write to those tables, not by a separate
 * job.
 */
#include "common/time.hpp"
#include "storage/sqlite/open.hpp"

namespace halvo_server::sqlite {
namespace {

// COALESCE turns NULL email and password_hash into empty strings so they can be read as text; the
// column order must match the indices in read_account.
constexpr const char* kAccountSelect =
    "SELECT id, business_id, COALESCE(email, ''), name, role, COALESCE(password_hash, ''), is_active FROM accounts";

Account read_account(const Stmt& s) {
  Account a;
  a.id = s.i(0);
  a.business_id = s.i(1);
  a.email = s.t(2);
  a.name = s.t(3);
  a.role = s.t(4);
  a.password_hash = s.t(5);
  a.is_active = s.i(6) != 0;
  return a;
}

int64_t insert_account(Conn& cn, const Account& a) {
  cn.q("INSERT INTO accounts (business_id, email, name, role, password_hash, created_at) VALUES (?,?,?,?,?,?)")
      .binds({a.business_id, text_or_null(a.email), a.name, a.role, text_or_null(a.password_hash), now_seconds()})
      .run();
  // The caller's id is never bound; the new id comes from last_id, so this must run on the same
  // connection that did the insert.
  return cn.last_id();
}

class SqliteAccountStore final : public AccountStore {
 public:
  explicit SqliteAccountStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  bool has_accounts() override {
    auto r = db_->reader();
    auto s = r->q("SELECT EXISTS (SELECT 1 FROM accounts)");
    // An empty result from step yields false.
    return s.step() && s.i(0) != 0;
  }

  Account create_business(Business& biz, Account owner) override {
    auto w = db_->writer();
    // Order matters: the business id is needed for the owner row, and the owner id for the
    // back-link update.
    Tx tx(*w);
    int64_t now = now_seconds();
    w->q("INSERT INTO businesses (name, address, phone, currency, timezone, logo_url, created_at) VALUES (?,?,?,?,?,?,?)")
        .binds({biz.name, biz.address, biz.phone, biz.currency, biz.timezone, biz.logo_url, now})
        .run();
    biz.id = w->last_id();
    owner.business_id = biz.id;
    // Role is forced to owner whatever the caller passed; biz is also updated in place with its
    // new id and owner.
    owner.role = "owner";
    owner.id = insert_account(*w, owner);
    w->q("UPDATE businesses SET owner_user_id = ? WHERE id = ?").binds({owner.id, biz.id}).run();
    biz.owner_user_id = owner.id;
    tx.commit();
    return owner;
  }

  Account create_account(Account a) override {
    auto w = db_->writer();
    a.id = insert_account(*w, a);
    return a;
  }

  std::optional<Account> account_by_email(const std::string& email) override {
    auto r = db_->reader();
    auto s = r->q(kAccountSelect + std::string(" WHERE email = ?"));
    s.bind(1, email);
    // Only the first matching row is returned.
    if (!s.step()) return std::nullopt;
    return read_account(s);
  }

  std::optional<Account> account(int64_t id) override {
    auto r = db_->reader();
    auto s = r->q(kAccountSelect + std::string(" WHERE id = ?"));
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return read_account(s);
  }

  bool set_account_active(int64_t id, bool active) override {
    auto w = db_->writer();
    w->q("UPDATE accounts SET is_active = ? WHERE id = ?").binds({flag(active), id}).run();
    // False when no account has that id.
    return w->changes() > 0;
  }

  void revoke_token(const std::string& token_key, int64_t expires_at) override {
    auto w = db_->writer();
    // Expired entries are pruned first; INSERT OR IGNORE keeps the existing expires_at when the
    // key is already present.
    w->q("DELETE FROM revoked_tokens WHERE expires_at < ?").bind(1, now_seconds()).run();
    w->q("INSERT OR IGNORE INTO revoked_tokens (token_hash, expires_at) VALUES (?, ?)").binds({token_key, expires_at}).run();
  }

  bool token_revoked(const std::string& token_key) override {
    auto r = db_->reader();
    auto s = r->q("SELECT EXISTS (SELECT 1 FROM revoked_tokens WHERE token_hash = ?)");
    s.bind(1, token_key);
    // Expiry is not checked here, so an expired key still counts until the next revoke_token
    // prunes it.
    return s.step() && s.i(0) != 0;
  }

  void add_device(const std::string& device_key, int64_t account_id, int64_t expires_at) override {
    auto w = db_->writer();
    Tx tx(*w);
    int64_t now = now_seconds();
    w->q("DELETE FROM signed_in_devices WHERE expires_at < ?").bind(1, now).run();
    w->q("INSERT OR REPLACE INTO signed_in_devices (token_hash, account_id, expires_at, used_at) VALUES (?, ?, ?, ?)")
        .binds({device_key, account_id, expires_at, now})
        .run();
    // Keeps the 20 most recently used devices per account, breaking ties by newer rowid; a 21st
    // device evicts the least recently used one.
    w->q("DELETE FROM signed_in_devices WHERE account_id = ? AND rowid NOT IN "
         "(SELECT rowid FROM signed_in_devices WHERE account_id = ? ORDER BY used_at DESC, rowid DESC LIMIT 20)")
        .binds({account_id, account_id})
        .run();
    tx.commit();
  }

  std::vector<int64_t> device_accounts(const std::string& device_key) override {
    auto r = db_->reader();
    // A device expiring exactly now still counts, and one key can return several accounts.
    auto s = r->q("SELECT account_id FROM signed_in_devices WHERE token_hash = ? AND expires_at >= ?");
    s.binds({device_key, now_seconds()});
    std::vector<int64_t> out;
    while (s.step()) out.push_back(s.i(0));
    return out;
  }

  std::optional<Business> business(int64_t id) override {
    auto r = db_->reader();
    // owner_user_id reads as 0 while it is still NULL.
    auto s = r->q("SELECT id, name, address, phone, currency, timezone, logo_url, COALESCE(owner_user_id, 0) "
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

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<AccountStore> account_store(std::shared_ptr<Database> db) {
  return std::make_unique<SqliteAccountStore>(std::move(db));
}

}  // namespace halvo_server::sqlite
