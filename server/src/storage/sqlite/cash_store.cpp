/*
 * Stores register sessions and their cash movements, and sums a day's sales, voids, refunds and
 * cash figures for reports. Every session read selects through kSessionSelect, so a session's cash
 * sales, drops, paid-outs and paid-ins are summed by the database at read time rather than stored
 * on the row. Each write takes the writer connection inside a Tx. It first checks an optional
 * idempotency key, and stores the answer under that key before committing, so a repeat of the same
 * key gets the first answer back. Reads take a pooled reader connection. The factory functions at
 * the end wrap a shared Database in each store.
 */
#include <functional>

#include "storage/sqlite/idempotency.hpp"
#include "storage/sqlite/open.hpp"

namespace halvo_server::sqlite {
namespace {

// The session's row and its figures: cash taken by its charges, and its movements by type.
constexpr const char* kSessionSelect =
    "SELECT s.id, s.business_id, s.location_id, s.terminal_id, s.status, s.opening_float_cents, s.opened_by, "
    "s.opened_at, s.notes, s.closed_by, s.closed_at, s.counted_cents, s.expected_cents, s.variance_cents, "
    "s.client_expected_cents, s.client_variance_cents, "
    "(SELECT COALESCE(SUM(cash_cents), 0) FROM payments p WHERE p.session_id = s.id), "
    "(SELECT COALESCE(SUM(amount_cents), 0) FROM cash_movements m WHERE m.session_id = s.id AND m.type = 'drop'), "
    "(SELECT COALESCE(SUM(amount_cents), 0) FROM cash_movements m WHERE m.session_id = s.id AND m.type = 'paid_out'), "
    "(SELECT COALESCE(SUM(amount_cents), 0) FROM cash_movements m WHERE m.session_id = s.id AND m.type = 'paid_in') "
    "FROM register_sessions s";

// Column order here is what read_movement reads by index, so the two must change together.
constexpr const char* kMovementSelect =
    "SELECT id, business_id, session_id, location_id, terminal_id, type, amount_cents, reason, employee_id, pos_user_id, "
    "created_by, created_at FROM cash_movements";

// A NULL column becomes nullopt, so optional ids survive the round trip; ov does the reverse when
// binding, turning nullopt into NULL.
std::optional<int64_t> oi(const Stmt& s, int c) { return s.null(c) ? std::nullopt : std::optional<int64_t>(s.i(c)); }
Value ov(const std::optional<int64_t>& v) { return v ? Value(*v) : Value(nullptr); }

// Indexes follow kSessionSelect: 0 to 15 are stored columns and 16 to 19 are the four subquery
// sums, which COALESCE turns into 0 rather than NULL when a session has no payments or movements.
RegisterSession read_session(const Stmt& s) {
  RegisterSession r;
  r.id = s.i(0);
  r.business_id = s.i(1);
  r.location_id = s.i(2);
  r.terminal_id = s.i(3);
  r.status = s.t(4);
  r.opening_float = s.i(5);
  r.opened_by = oi(s, 6);
  r.opened_at = s.i(7);
  r.notes = s.t(8);
  r.closed_by = oi(s, 9);
  r.closed_at = oi(s, 10);
  r.counted = oi(s, 11);
  r.expected_at_close = oi(s, 12);
  r.variance = oi(s, 13);
  r.client_expected = oi(s, 14);
  r.client_variance = oi(s, 15);
  r.cash_sales = s.i(16);
  r.drops = s.i(17);
  r.paid_outs = s.i(18);
  r.paid_ins = s.i(19);
  return r;
}

CashMovement read_movement(const Stmt& s) {
  CashMovement m;
  m.id = s.i(0);
  m.business_id = s.i(1);
  m.session_id = s.i(2);
  m.location_id = s.i(3);
  m.terminal_id = s.i(4);
  m.type = s.t(5);
  m.amount = s.i(6);
  m.reason = s.t(7);
  m.employee_id = oi(s, 8);
  m.pos_user_id = oi(s, 9);
  m.created_by = s.i(10);
  m.created_at = s.i(11);
  return m;
}

// The where text is appended after kSessionSelect, so its columns need the s. prefix; only the
// first matching row is read, and no row gives nullopt.
std::optional<RegisterSession> one_session(Conn& c, const std::string& where, std::initializer_list<Value> args) {
  auto s = c.q(kSessionSelect + (" WHERE " + where));
  s.binds(args);
  if (!s.step()) return std::nullopt;
  return read_session(s);
}

class SqliteCashStore final : public CashStore {
 public:
  explicit SqliteCashStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // Returns the terminal's open session if it already has one, with created left false; otherwise
  // it inserts a new session and reads it back. The check and the insert share one immediate
  // transaction on the single writer, so two concurrent opens for one terminal cannot both insert.
  idempotency::Keyed<OpenedSession> open_session(RegisterSession in, const std::optional<IdempotencyKey>& key,
                                                 const idempotency::AnswerOf<OpenedSession>& answer) override {
    auto w = db_->writer();
    Tx tx(*w);
    // A key seen before returns its stored answer without writing anything, and Tx's destructor
    // rolls back the empty transaction.
    if (key)
      if (auto seen = seen_key(*w, *key)) return *seen;
    OpenedSession r;
    if (auto open = one_session(*w, "s.business_id = ? AND s.terminal_id = ? AND s.status = 'open'",
                                {in.business_id, in.terminal_id})) {
      r.session = *open;
    } else {
      w->q("INSERT INTO register_sessions (business_id, location_id, terminal_id, status, opening_float_cents, opened_by, "
           "opened_at, notes) VALUES (?,?,?,'open',?,?,?,?)")
          .binds({in.business_id, in.location_id, in.terminal_id, in.opening_float, ov(in.opened_by), in.opened_at, in.notes})
          .run();
      // The new session is read back through one_session so it carries the computed totals like
      // any other read.
      r.session = *one_session(*w, "s.id = ?", {w->last_id()});
      r.created = true;
    }
    // The answer is stored in the same transaction as the session, so both commit or neither does.
    if (key) remember_key(*w, *key, answer(r));
    tx.commit();
    return r;
  }

  std::optional<RegisterSession> session(int64_t business_id, int64_t id) override {
    auto r = db_->reader();
    return one_session(*r, "s.business_id = ? AND s.id = ?", {business_id, id});
  }

  std::optional<RegisterSession> open_session_of(int64_t business_id, int64_t terminal_id) override {
    auto r = db_->reader();
    return one_session(*r, "s.business_id = ? AND s.terminal_id = ? AND s.status = 'open'", {business_id, terminal_id});
  }

  std::vector<RegisterSession> sessions(const SessionQuery& q) override {
    auto r = db_->reader();
    std::string where = " WHERE s.business_id = ?";
    std::vector<Value> args{q.business_id};
    if (q.terminal_id) {
      where += " AND s.terminal_id = ?";
      args.emplace_back(*q.terminal_id);
    }
    if (q.location_id) {
      where += " AND s.location_id = ?";
      args.emplace_back(*q.location_id);
    }
    if (q.status) {
      where += " AND s.status = ?";
      args.emplace_back(*q.status);
    }
    if (q.locations) {
      // An empty list means no location is allowed, so nothing can match and no query runs.
      if (q.locations->empty()) return {};
      where += " AND s.location_id IN (";
      for (std::size_t i = 0; i < q.locations->size(); ++i) {
        where += i ? ",?" : "?";
        args.emplace_back((*q.locations)[i]);
      }
      where += ")";
    }
    // Open sessions sort first, because the comparison is 1 for open, and then the newest by id
    // come first; the limit is bound last.
    auto s = r->q(kSessionSelect + where + " ORDER BY s.status = 'open' DESC, s.id DESC LIMIT ?");
    // Parameters are numbered in the order the clauses were added: with a terminal and a status
    // given, business is 1, terminal 2, status 3 and the limit 4.
    int n = 1;
    for (const auto& a : args) s.bind(n++, a);
    s.bind(n, q.limit);
    std::vector<RegisterSession> out;
    while (s.step()) out.push_back(read_session(s));
    return out;
  }

  idempotency::Keyed<ClosedSession> close_session(int64_t business_id, int64_t id, int64_t counted,
                                                  std::optional<int64_t> closed_by, std::optional<int64_t> client_expected,
                                                  std::optional<int64_t> client_variance, int64_t now,
                                                  const std::optional<IdempotencyKey>& key,
                                                  const idempotency::AnswerOf<ClosedSession>& answer) override {
    auto w = db_->writer();
    Tx tx(*w);
    if (key)
      if (auto seen = seen_key(*w, *key)) return *seen;
    ClosedSession r;
    auto s = one_session(*w, "s.business_id = ? AND s.id = ?", {business_id, id});
    // not_found and already_closed return before remember_key, so these outcomes are not stored
    // under the key, and a retry reads the session afresh.
    if (!s) {
      r.outcome = CloseOutcome::not_found;
      return r;
    }
    if (s->status != "open") {
      r.outcome = CloseOutcome::already_closed;
      r.session = *s;
      return r;
    }
    // Expected cash comes from the session as read inside this immediate transaction, so no other
    // write can land between reading it and storing it.
    int64_t expected = s->expected();
    // Variance is counted minus expected: counted 10500 and expected 10000 store 500, and a
    // shortfall stores a negative number. The client's own figures are stored beside the server's,
    // unchanged.
    w->q("UPDATE register_sessions SET status = 'closed', closed_by = ?, closed_at = ?, counted_cents = ?, "
         "expected_cents = ?, variance_cents = ?, client_expected_cents = ?, client_variance_cents = ? WHERE id = ?")
        .binds({ov(closed_by), now, counted, expected, counted - expected, ov(client_expected), ov(client_variance), id})
        .run();
    r.session = *one_session(*w, "s.id = ?", {id});
    if (key) remember_key(*w, *key, answer(r));
    tx.commit();
    return r;
  }

  idempotency::Keyed<MovementResult> add_movement(CashMovement m, const std::optional<IdempotencyKey>& key,
                                                  const idempotency::AnswerOf<MovementResult>& answer) override {
    auto w = db_->writer();
    Tx tx(*w);
    if (key)
      if (auto seen = seen_key(*w, *key)) return *seen;
    MovementResult r;
    std::string status;
    {
      auto s = w->q("SELECT status FROM register_sessions WHERE business_id = ? AND id = ?");
      s.binds({m.business_id, m.session_id});
      if (s.step()) status = s.t(0);
    }
    // A missing row leaves status empty, which is how not_found is told apart from a session that
    // is no longer open.
    if (status != "open") {
      r.outcome = status.empty() ? MoveOutcome::not_found : MoveOutcome::session_closed;
      return r;
    }
    w->q("INSERT INTO cash_movements (business_id, session_id, location_id, terminal_id, type, amount_cents, reason, "
         "employee_id, pos_user_id, created_by, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?)")
        .binds({m.business_id, m.session_id, m.location_id, m.terminal_id, m.type, m.amount, m.reason, ov(m.employee_id),
                ov(m.pos_user_id), m.created_by, m.created_at})
        .run();
    m.id = w->last_id();
    r.movement = m;
    // Recomputed after the insert, so the returned expected cash already includes this movement.
    r.expected_cash = one_session(*w, "s.id = ?", {m.session_id})->expected();
    if (key) remember_key(*w, *key, answer(r));
    tx.commit();
    return r;
  }

  std::vector<CashMovement> movements(int64_t business_id, int64_t session_id) override {
    auto r = db_->reader();
    // Ordered by id, so movements come back in the order they were inserted.
    auto s = r->q(kMovementSelect + std::string(" WHERE business_id = ? AND session_id = ? ORDER BY id"));
    s.binds({business_id, session_id});
    std::vector<CashMovement> out;
    while (s.step()) out.push_back(read_movement(s));
    return out;
  }

 private:
  std::shared_ptr<Database> db_;
};

class SqliteReportStore final : public ReportStore {
 public:
  explicit SqliteReportStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  DayFigures day(const DayQuery& q) override {
    auto r = db_->reader();
    DayFigures f;
    // Runs the query over the business, the time window, and the locations when
    // limited, calling row for each row.
    auto each = [&](const std::string& sql, const char* time_col, const std::function<void(const Stmt&)>& row) {
      std::string where = std::string(" WHERE business_id = ? AND ") + time_col + " >= ? AND " + time_col + " < ?";
      std::vector<Value> args{q.business_id, q.from, q.to};
      if (q.locations) {
        where += " AND location_id IN (NULL";
        for (auto id : *q.locations) {
          where += ",?";
          args.emplace_back(id);
        }
        where += ")";
      }
      // The filter must go before GROUP BY: "FROM cash_movements GROUP BY type" becomes "FROM
      // cash_movements WHERE ... GROUP BY type".
      auto pos = sql.find(" GROUP BY");
      std::string full = pos == std::string::npos ? sql + where : sql.substr(0, pos) + where + sql.substr(pos);
      auto st = r->q(full);
      // Parameters are numbered from 1 in the same order as args: business, from, to, then each
      // location.
      for (std::size_t i = 0; i < args.size(); ++i) st.bind(static_cast<int>(i + 1), args[i]);
      while (st.step()) row(st);
    };
    // A reopened order charged again counts once, with its charges summed.
    each("SELECT COUNT(DISTINCT order_id), COALESCE(SUM(order_total_cents), 0), COALESCE(SUM(tax_cents), 0), "
         "COALESCE(SUM(tip_cents), 0), COALESCE(SUM(cash_cents), 0), COALESCE(SUM(card_cents), 0), "
         "COALESCE(SUM(amount_cents - cash_cents - card_cents), 0) FROM payments",
         "created_at", [&](const Stmt& s) {
           f.order_count = s.i(0);
           f.gross_sales = s.i(1);
           f.tax = s.i(2);
           f.tips = s.i(3);
           f.cash_sales = s.i(4);
           f.card_sales = s.i(5);
           f.other_sales = s.i(6);
         });
    // voided_at is set only by a void, which is final.
    each("SELECT COUNT(*), COALESCE(SUM(total_cents), 0) FROM orders", "voided_at", [&](const Stmt& s) {
      f.void_count = s.i(0);
      f.voids = s.i(1);
    });
    // Refunded orders count by when they last changed.
    each("SELECT COALESCE(SUM(CASE WHEN status = 'refunded' THEN total_cents ELSE 0 END), 0) FROM orders", "updated_at",
         [&](const Stmt& s) { f.refunds = s.i(0); });
    // Movement types other than the three named here are left out of the figures.
    each("SELECT type, COALESCE(SUM(amount_cents), 0) FROM cash_movements GROUP BY type", "created_at", [&](const Stmt& s) {
      auto type = s.t(0);
      if (type == "drop") f.cash_drops = s.i(1);
      else if (type == "paid_out") f.paid_outs = s.i(1);
      else if (type == "paid_in") f.paid_ins = s.i(1);
    });
    {
      // Sessions are picked by opened_at within the window. Their ids are gathered first, and each
      // is then read through one_session to get its computed totals.
      std::vector<int64_t> ids;
      each("SELECT id FROM register_sessions", "opened_at", [&](const Stmt& s) { ids.push_back(s.i(0)); });
      for (auto id : ids) {
        auto session = one_session(*r, "s.id = ?", {id});
        if (!session) continue;
        ++f.sessions;
        f.opening_float += session->opening_float;
        // A closed session adds the expected cash fixed at close; an open one adds its current
        // expected cash.
        f.closing_cash += session->expected_at_close.value_or(session->expected());
      }
    }
    return f;
  }

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<CashStore> cash_store(std::shared_ptr<Database> db) { return std::make_unique<SqliteCashStore>(std::move(db)); }
std::unique_ptr<ReportStore> report_store(std::shared_ptr<Database> db) {
  return std::make_unique<SqliteReportStore>(std::move(db));
}

}  // namespace halvo_server::sqlite
