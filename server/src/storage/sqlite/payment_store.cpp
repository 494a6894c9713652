/*
 * Provides the SQLite stores for payments, loyalty points and idempotency keys, each handed out as
 * an interface by the factories at the end. `charge` does all of its work in one writer
 * transaction. It replays a remembered idempotency answer, checks the order's status and version,
 * and inserts the payment. It then marks the order paid, awards loyalty points once per order, and
 * stores the answer under the key before committing. `read_payment` and `tenders_text` are the
 * read and write halves of the payment row format, including the JSON `tenders` column.
 */
#include <nlohmann/json.hpp>

#include "storage/sqlite/idempotency.hpp"
#include "storage/sqlite/open.hpp"
#include "storage/sqlite/order_rows.hpp"

namespace halvo_server::sqlite {
namespace {

// The column order here fixes the indexes used by `read_payment`. `card_cents` comes last (index
// 18), even though `charge` inserts it in the middle of its column list.
constexpr const char* kPaymentSelect =
    "SELECT id, business_id, order_id, location_id, terminal_id, session_id, method, amount_cents, order_total_cents, "
    "tax_cents, tip_cents, cash_cents, tendered_cents, change_cents, tenders, pos_user_id, created_by, created_at, "
    "card_cents FROM payments";

// NULL columns become `nullopt`, and `ov` below turns an empty optional back into a NULL bind, so
// optional ids round-trip through the table.
std::optional<int64_t> oi(const Stmt& s, int c) { return s.null(c) ? std::nullopt : std::optional<int64_t>(s.i(c)); }
Value ov(const std::optional<int64_t>& v) { return v ? Value(*v) : Value(nullptr); }

Payment read_payment(const Stmt& s) {
  Payment p;
  p.id = s.i(0);
  p.business_id = s.i(1);
  p.order_id = s.i(2);
  p.location_id = oi(s, 3);
  p.terminal_id = oi(s, 4);
  p.session_id = oi(s, 5);
  p.method = s.t(6);
  p.amount = s.i(7);
  p.order_total = s.i(8);
  p.tax = s.i(9);
  p.tip = s.i(10);
  p.cash = s.i(11);
  p.tendered = oi(s, 12);
  p.change = s.i(13);
  // This parse does not throw, so malformed text gives a value that is not an array and leaves
  // `tenders` empty. Entries with missing keys default to method "" and amount 0.
  auto tenders = nlohmann::json::parse(s.t(14), nullptr, false);
  if (tenders.is_array())
    for (const auto& t : tenders) p.tenders.push_back(Tender{t.value("method", ""), t.value("amount", int64_t{0})});
  p.pos_user_id = oi(s, 15);
  p.created_by = s.i(16);
  p.created_at = s.i(17);
  p.card = s.i(18);
  return p;
}

// Writes the same array of {"method", "amount"} objects that `read_payment` parses back.
std::string tenders_text(const std::vector<Tender>& tenders) {
  auto out = nlohmann::json::array();
  for (const auto& t : tenders) out.push_back({{"method", t.method}, {"amount", t.amount}});
  return out.dump();
}


class SqlitePaymentStore final : public PaymentStore {
 public:
  explicit SqlitePaymentStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // Every early return below leaves before `tx.commit()`, so only a successful charge reaches the
  // commit.
  idempotency::Keyed<ChargeResult> charge(const Payment& in, int64_t order_version, const std::optional<IdempotencyKey>& key,
                                          const idempotency::AnswerOf<ChargeResult>& answer) override {
    auto w = db_->writer();
    Tx tx(*w);
    // The key is checked before the order is read, so a retried request gets the stored answer
    // instead of charging a second time.
    if (key)
      if (auto seen = seen_key(*w, *key)) return *seen;
    ChargeResult r;
    std::string status;
    int64_t version = 0;
    {
      // If no order matches, `status` stays empty and `version` stays 0.
      auto s = w->q("SELECT status, version FROM orders WHERE business_id = ? AND id = ?");
      s.binds({in.business_id, in.order_id});
      if (s.step()) {
        status = s.t(0);
        version = s.i(1);
      }
    }
    // This path remembers no key, so a retry with the same key runs the order check again.
    if (status == "paid") {
      // Paid before: answer with the charge that did it (none if it was marked paid by hand).
      r.outcome = ChargeOutcome::already_paid;
      auto s = w->q(kPaymentSelect + std::string(" WHERE business_id = ? AND order_id = ? ORDER BY id DESC LIMIT 1"));
      s.binds({in.business_id, in.order_id});
      if (s.step()) r.payment = read_payment(s);
      return r;  // nothing written, nothing remembered: a retry meets the order as it is
    }
    // `order_version` must equal the version the caller last saw. For example, a client that read
    // version 4 when the order is now at 5 gets `changed`.
    if (version != order_version || !active_status(status)) {
      r.outcome = ChargeOutcome::changed;
      return r;
    }
    Payment p = in;
    w->q("INSERT INTO payments (business_id, order_id, location_id, terminal_id, session_id, method, amount_cents, "
         "order_total_cents, tax_cents, tip_cents, cash_cents, card_cents, tendered_cents, change_cents, tenders, "
         "pos_user_id, created_by, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .binds({p.business_id, p.order_id, ov(p.location_id), ov(p.terminal_id), ov(p.session_id), p.method, p.amount,
                p.order_total, p.tax, p.tip, p.cash, p.card, ov(p.tendered), p.change, tenders_text(p.tenders), ov(p.pos_user_id),
                p.created_by, p.created_at})
        .run();
    // Takes the id of the payment row just inserted, so the returned payment carries it.
    p.id = w->last_id();
    // A reopened order's earlier charges keep their tips.
    w->q("UPDATE orders SET status = 'paid', paid_at = ?, payment_method = ?, tip_cents = tip_cents + ?, updated_at = ?, "
         "version = version + 1 WHERE business_id = ? AND id = ?")
        .binds({p.created_at, p.method, p.tip, p.created_at, p.business_id, p.order_id})
        .run();
    // Passes the status read before the update as the old status and "paid" as the new one.
    reindex_order_status(*w, p.business_id, p.order_id, status, "paid");
    // Points are awarded only for a customer and an amount of at least 100 cents, by integer
    // division: 1250 cents earns 12 points. The ON CONFLICT on (business_id, order_id) allows at
    // most one award per order.
    if (p.customer_id && p.amount >= 100) {
      w->q("INSERT INTO loyalty_points (business_id, customer_id, order_id, points, created_at) VALUES (?,?,?,?,?) "
           "ON CONFLICT (business_id, order_id) DO NOTHING")
          .binds({p.business_id, *p.customer_id, p.order_id, p.amount / 100, p.created_at})
          .run();
      // `changes()` is 0 when the order already had a points row, so `loyalty_points` is only set
      // when this charge created it.
      if (w->changes() > 0) r.loyalty_points = p.amount / 100;
    }
    r.payment = p;
    // The answer is stored inside the same transaction, so the key and the payment commit
    // together.
    if (key) remember_key(*w, *key, answer(r));
    tx.commit();
    return r;
  }

  std::vector<Payment> payments(int64_t business_id, int64_t order_id) override {
    auto r = db_->reader();
    // Returns payments oldest first, by id.
    auto s = r->q(kPaymentSelect + std::string(" WHERE business_id = ? AND order_id = ? ORDER BY id"));
    s.binds({business_id, order_id});
    std::vector<Payment> out;
    while (s.step()) out.push_back(read_payment(s));
    return out;
  }

 private:
  std::shared_ptr<Database> db_;
};

class SqliteLoyaltyStore final : public LoyaltyStore {
 public:
  explicit SqliteLoyaltyStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // Keeps any existing row for the order, then reads the stored row back. A second call with
  // different points therefore returns the first row's values, with `created` false.
  Earned earn(LoyaltyEntry e) override {
    auto w = db_->writer();
    Tx tx(*w);
    w->q("INSERT INTO loyalty_points (business_id, customer_id, order_id, points, created_at) VALUES (?,?,?,?,?) "
         "ON CONFLICT (business_id, order_id) DO NOTHING")
        .binds({e.business_id, e.customer_id, e.order_id, e.points, e.created_at})
        .run();
    bool created = w->changes() > 0;
    auto s = w->q("SELECT id, customer_id, points, created_at FROM loyalty_points WHERE business_id = ? AND order_id = ?");
    s.binds({e.business_id, e.order_id});
    if (s.step()) {
      e.id = s.i(0);
      e.customer_id = s.i(1);
      e.points = s.i(2);
      e.created_at = s.i(3);
    }
    s.run();
    tx.commit();
    return Earned{e, created};
  }

  // COALESCE makes a customer with no rows report 0 instead of NULL.
  int64_t balance(int64_t business_id, int64_t customer_id) override {
    auto r = db_->reader();
    auto s = r->q("SELECT COALESCE(SUM(points), 0) FROM loyalty_points WHERE business_id = ? AND customer_id = ?");
    s.binds({business_id, customer_id});
    return s.step() ? s.i(0) : 0;
  }

 private:
  std::shared_ptr<Database> db_;
};

class SqliteIdempotencyStore final : public IdempotencyStore {
 public:
  explicit SqliteIdempotencyStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}
  // Deletes keys created strictly before `before` and returns how many rows went.
  int64_t prune(int64_t before) override {
    auto w = db_->writer();
    w->q("DELETE FROM idempotency_keys WHERE created_at < ?").binds({before}).run();
    return w->changes();
  }
  // Looks a key up on a reader connection, outside any write transaction.
  std::optional<SeenKey> seen(const IdempotencyKey& key) override {
    auto r = db_->reader();
    return seen_key(*r, key);
  }

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace

// Each factory shares the same `Database` and returns its concrete store as the interface type.
std::unique_ptr<PaymentStore> payment_store(std::shared_ptr<Database> db) {
  return std::make_unique<SqlitePaymentStore>(std::move(db));
}
std::unique_ptr<LoyaltyStore> loyalty_store(std::shared_ptr<Database> db) {
  return std::make_unique<SqliteLoyaltyStore>(std::move(db));
}
std::unique_ptr<IdempotencyStore> idempotency_store(std::shared_ptr<Database> db) {
  return std::make_unique<SqliteIdempotencyStore>(std::move(db));
}

}  // namespace halvo_server::sqlite
