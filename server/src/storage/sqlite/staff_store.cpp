/*
 * Manages per-location POS staff records, called pos users, that are linked to accounts. It builds
 * the location roster, reads and writes pos users, sets a first PIN, and counts PIN failures with
 * escalating lockouts. `modify_pos_user` does a read, edit and write inside one transaction, and
 * `update_pos_user` shares the same `write` helper. The failure counter is raised by
 * `add_pin_failure` and reset by `set_first_pin` or `clear_pin_failures`.
 */
#include <algorithm>

#include "storage/sqlite/open.hpp"

namespace halvo_server::sqlite {
namespace {

// An unset PIN is read as an empty string, and `set_first_pin` treats both NULL and '' as no PIN.
constexpr const char* kPosUserSelect =
    "SELECT id, business_id, user_id, location_id, name, role, is_active, can_void, can_refund, can_open_drawer, "
    "can_apply_discount, max_discount_pct, COALESCE(pin_hash, ''), failed_pins, locked_until FROM pos_users";

PosUser read_pos_user(const Stmt& s) {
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
  u.pin_hash = s.t(12);
  u.failed_pins = static_cast<int>(s.i(13));
  u.locked_until = s.i(14);
  return u;
}

class SqliteStaffStore final : public StaffStore {
 public:
  explicit SqliteStaffStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // Lists the business's accounts that are owner or admin, have a pos user at this location, or
  // have `location_access` to it. Accounts with no pos row get `pos_user_id` 0, an empty
  // `pos_role` and active status.
  std::vector<RosterEntry> roster(int64_t business_id, int64_t location_id) override {
    auto r = db_->reader();
    // A non-empty pos user name wins over the account name. Results sort by that displayed name,
    // then by account id. The numbered ?1 and ?2 let one bound value be used in several places.
    auto s = r->q(R"sql(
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
    auto r = db_->reader();
    auto s = r->q(kPosUserSelect + std::string(" WHERE business_id = ?1 AND (?2 IS NULL OR location_id = ?2) ORDER BY name, id"));
    // A null location lists the pos users at every location of the business.
    s.binds({business_id, location_id ? Value(*location_id) : Value(nullptr)});
    std::vector<PosUser> out;
    while (s.step()) out.push_back(read_pos_user(s));
    return out;
  }

  std::optional<PosUser> pos_user(int64_t business_id, int64_t id) override {
    auto r = db_->reader();
    auto s = r->q(kPosUserSelect + std::string(" WHERE business_id = ? AND id = ?"));
    s.binds({business_id, id});
    if (!s.step()) return std::nullopt;
    return read_pos_user(s);
  }

  std::optional<PosUser> pos_user_at(int64_t business_id, int64_t user_id, int64_t location_id) override {
    auto r = db_->reader();
    auto s = r->q(kPosUserSelect + std::string(" WHERE business_id = ? AND user_id = ? AND location_id = ?"));
    s.binds({business_id, user_id, location_id});
    if (!s.step()) return std::nullopt;
    return read_pos_user(s);
  }

  PosUser create_pos_user(PosUser u) override {
    auto w = db_->writer();
    w->q("INSERT INTO pos_users (business_id, user_id, location_id, name, role, is_active, can_void, can_refund, "
         "can_open_drawer, can_apply_discount, max_discount_pct, pin_hash) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)")
        .binds({u.business_id, u.user_id, u.location_id, u.name, u.role, flag(u.is_active), flag(u.can_void),
                flag(u.can_refund), flag(u.can_open_drawer), flag(u.can_apply_discount), u.max_discount_pct,
                text_or_null(u.pin_hash)})
        .run();
    u.id = w->last_id();
    return u;
  }

  // Returns false when no row matches the business and id.
  bool update_pos_user(const PosUser& u) override {
    auto w = db_->writer();
    return write(*w, u);
  }

  // Forcing `id` and `business_id` back after `edit` keeps the callback from redirecting the write
  // to another row or business.
  std::optional<PosUser> modify_pos_user(int64_t business_id, int64_t id, const std::function<void(PosUser&)>& edit) override {
    auto w = db_->writer();
    Tx tx(*w);
    std::optional<PosUser> u;
    {
      auto s = w->q(kPosUserSelect + std::string(" WHERE business_id = ? AND id = ?"));
      s.binds({business_id, id});
      if (s.step()) u = read_pos_user(s);
    }
    if (!u) return std::nullopt;
    edit(*u);
    u->id = id;
    u->business_id = business_id;
    write(*w, *u);
    tx.commit();
    return u;
  }

  // Overwrites every editable column, including `failed_pins` and `locked_until`, but never
  // `user_id` or `location_id`.
  static bool write(Conn& w, const PosUser& u) {
    w.q("UPDATE pos_users SET name = ?, role = ?, is_active = ?, can_void = ?, can_refund = ?, can_open_drawer = ?, "
         "can_apply_discount = ?, max_discount_pct = ?, pin_hash = ?, failed_pins = ?, locked_until = ? "
         "WHERE business_id = ? AND id = ?")
        .binds({u.name, u.role, flag(u.is_active), flag(u.can_void), flag(u.can_refund), flag(u.can_open_drawer),
                flag(u.can_apply_discount), u.max_discount_pct, text_or_null(u.pin_hash), int64_t{u.failed_pins},
                u.locked_until, u.business_id, u.id})
        .run();
    return w.changes() > 0;
  }

  // Succeeds only when no PIN is set yet; it returns false if one exists or the row is missing. It
  // also clears the failure count and lock.
  bool set_first_pin(int64_t business_id, int64_t id, const std::string& pin_hash) override {
    auto w = db_->writer();
    w->q("UPDATE pos_users SET pin_hash = ?, failed_pins = 0, locked_until = 0 "
         "WHERE business_id = ? AND id = ? AND (pin_hash IS NULL OR pin_hash = '')")
        .binds({pin_hash, business_id, id})
        .run();
    return w->changes() > 0;
  }

  // Locks on every multiple of `max_failures`, with `level` = failures / max_failures. With max 5
  // and a first lock of 30 seconds, 5 failures lock for 30 seconds, 10 for 60 and 15 for 120. A
  // `max_failures` of 0 or less never locks.
  PinFailure add_pin_failure(int64_t id, int max_failures, int64_t first_lock_seconds, int64_t now) override {
    auto w = db_->writer();
    Tx tx(*w);
    w->q("UPDATE pos_users SET failed_pins = failed_pins + 1 WHERE id = ?").bind(1, id).run();
    PinFailure f;
    {
      auto s = w->q("SELECT failed_pins, locked_until FROM pos_users WHERE id = ?");
      s.bind(1, id);
      if (!s.step()) return f;
      f.failures = static_cast<int>(s.i(0));
      f.locked_until = s.i(1);
    }
    f.level = max_failures > 0 ? f.failures / max_failures : 0;
    if (max_failures > 0 && f.failures % max_failures == 0) {
      int64_t seconds = first_lock_seconds;
      // Doubling stops once a day (86400 s) is reached, and the `min` caps the result at a day.
      for (int i = 1; i < f.level && seconds < 86400; ++i) seconds *= 2;
      // The `max` keeps a lock that already runs later from being shortened.
      f.locked_until = std::max(f.locked_until, now + std::min<int64_t>(seconds, 86400));
      f.locked = true;
      w->q("UPDATE pos_users SET locked_until = ? WHERE id = ?").binds({f.locked_until, id}).run();
    }
    tx.commit();
    return f;
  }

  // The WHERE clause skips the write when there is nothing to clear.
  void clear_pin_failures(int64_t id) override {
    auto w = db_->writer();
    w->q("UPDATE pos_users SET failed_pins = 0, locked_until = 0 WHERE id = ? AND (failed_pins <> 0 OR locked_until <> 0)")
        .bind(1, id)
        .run();
  }

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<StaffStore> staff_store(std::shared_ptr<Database> db) {
  return std::make_unique<SqliteStaffStore>(std::move(db));
}

}  // namespace halvo_server::sqlite
