/*
 * Stores the terminals (devices) registered to a business. It lists them, fetches one, creates one
 * with a server timestamp, updates its settings, and records heartbeats in `last_seen_at`.
 * `update_terminal` leaves `created_at` and `last_seen_at` alone; only `heartbeat` moves the
 * last-seen time.
 */
#include "common/time.hpp"
#include "storage/sqlite/open.hpp"

namespace halvo_server::sqlite {
namespace {

constexpr const char* kTerminalSelect =
    "SELECT id, business_id, location_id, name, device_id, type, is_active, last_seen_at, created_at FROM terminals";

Terminal read_terminal(const Stmt& s) {
  Terminal t;
  t.id = s.i(0);
  t.business_id = s.i(1);
  t.location_id = s.i(2);
  t.name = s.t(3);
  // A NULL `device_id` leaves the field unset rather than storing an empty string.
  if (!s.null(4)) t.device_id = s.t(4);
  t.type = s.t(5);
  t.is_active = s.i(6) != 0;
  t.last_seen_at = s.i(7);
  t.created_at = s.i(8);
  return t;
}

class SqliteTerminalStore final : public TerminalStore {
 public:
  explicit SqliteTerminalStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  std::vector<Terminal> terminals(int64_t business_id) override {
    auto r = db_->reader();
    auto s = r->q(kTerminalSelect + std::string(" WHERE business_id = ? ORDER BY id"));
    s.bind(1, business_id);
    std::vector<Terminal> out;
    while (s.step()) out.push_back(read_terminal(s));
    return out;
  }

  std::optional<Terminal> terminal(int64_t business_id, int64_t id) override {
    auto r = db_->reader();
    auto s = r->q(kTerminalSelect + std::string(" WHERE business_id = ? AND id = ?"));
    s.binds({business_id, id});
    if (!s.step()) return std::nullopt;
    return read_terminal(s);
  }

  // `created_at` comes from the server clock and replaces any value the caller passed in.
  Terminal create_terminal(Terminal t) override {
    auto w = db_->writer();
    t.created_at = now_seconds();
    w->q("INSERT INTO terminals (business_id, location_id, name, device_id, type, is_active, created_at) "
         "VALUES (?,?,?,?,?,?,?)")
        .binds({t.business_id, t.location_id, t.name, opt_text(t.device_id), t.type, flag(t.is_active), t.created_at})
        .run();
    t.id = w->last_id();
    return t;
  }

  // Returns false when no terminal matches both the business and the id.
  bool update_terminal(const Terminal& t) override {
    auto w = db_->writer();
    w->q("UPDATE terminals SET location_id = ?, name = ?, device_id = ?, type = ?, is_active = ? "
         "WHERE business_id = ? AND id = ?")
        .binds({t.location_id, t.name, opt_text(t.device_id), t.type, flag(t.is_active), t.business_id, t.id})
        .run();
    return w->changes() > 0;
  }

  // The caller supplies `now`; a false result means no terminal matched that business and id.
  bool heartbeat(int64_t business_id, int64_t terminal_id, int64_t now) override {
    auto w = db_->writer();
    w->q("UPDATE terminals SET last_seen_at = ? WHERE business_id = ? AND id = ?").binds({now, business_id, terminal_id}).run();
    return w->changes() > 0;
  }

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<TerminalStore> terminal_store(std::shared_ptr<Database> db) {
  return std::make_unique<SqliteTerminalStore>(std::move(db));
}

}  // namespace halvo_server::sqlite
