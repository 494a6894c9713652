/*
 * Stores receipts as snapshots: line items and payments are frozen into JSON text columns when the
 * receipt is created. Reads add an email status, taken from the newest `mail_outbox` row for that
 * receipt. `create_receipt` follows the same idempotency pattern as `charge`: it replays a
 * remembered answer, otherwise it inserts and remembers the answer, all in one transaction.
 * `items_text`/`payments_text` and `read_receipt` must agree on the JSON key names.
 */
#include <nlohmann/json.hpp>

#include "storage/sqlite/idempotency.hpp"
#include "storage/sqlite/open.hpp"

namespace halvo_server::sqlite {
namespace {

using nlohmann::json;

// The correlated subquery picks the latest mail row by highest id, giving column 13.
constexpr const char* kReceiptSelect =
    "SELECT r.id, r.business_id, r.order_id, r.order_number, r.customer_name, r.subtotal_cents, r.discount_cents, "
    "r.tax_cents, r.total_cents, r.items, r.payments, r.printed_at, r.created_at, "
    "(SELECT m.status FROM mail_outbox m WHERE m.receipt_id = r.id ORDER BY m.id DESC LIMIT 1) FROM receipts r";

// The snapshot columns hold this store's own JSON, in cents.
std::string items_text(const Receipt& r) {
  // The keys written here ("name", "qty", "price", "total") are the exact keys `read_receipt`
  // reads back.
  json a = json::array();
  for (const auto& l : r.items) a.push_back({{"name", l.name}, {"qty", l.qty}, {"price", l.price_cents}, {"total", l.total_cents}});
  return a.dump();
}

std::string payments_text(const Receipt& r) {
  json a = json::array();
  for (const auto& p : r.payments)
    a.push_back({{"method", p.method}, {"amount", p.amount_cents}, {"tip", p.tip_cents}, {"reference", p.reference}});
  return a.dump();
}

// Unlike `read_payment`, these parses and `get` calls are the throwing kind, and they require
// every key written by `items_text` and `payments_text`.
Receipt read_receipt(const Stmt& s) {
  Receipt r;
  r.id = s.i(0);
  r.business_id = s.i(1);
  r.order_id = s.i(2);
  r.order_number = s.i(3);
  r.customer_name = s.t(4);
  r.subtotal_cents = s.i(5);
  r.discount_cents = s.i(6);
  r.tax_cents = s.i(7);
  r.total_cents = s.i(8);
  for (const auto& l : json::parse(s.t(9)))
    r.items.push_back({l["name"].get<std::string>(), l["qty"].get<int64_t>(), l["price"].get<int64_t>(), l["total"].get<int64_t>()});
  for (const auto& p : json::parse(s.t(10)))
    r.payments.push_back({p["method"].get<std::string>(), p["amount"].get<int64_t>(), p["tip"].get<int64_t>(),
                          p["reference"].get<std::string>()});
  r.printed_at = s.i(11);
  r.created_at = s.i(12);
  r.email_status = s.t(13);
  return r;
}

class SqliteReceiptStore final : public ReceiptStore {
 public:
  explicit SqliteReceiptStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // Returns early with the remembered receipt when the key was seen. Otherwise it inserts, sets
  // the new id and remembers the answer before committing.
  idempotency::Keyed<Receipt> create_receipt(Receipt r, const std::optional<IdempotencyKey>& key,
                                             const idempotency::AnswerOf<Receipt>& answer) override {
    auto w = db_->writer();
    Tx tx(*w);
    if (key)
      if (auto seen = seen_key(*w, *key)) return *seen;
    w->q("INSERT INTO receipts (business_id, order_id, order_number, customer_name, subtotal_cents, discount_cents, "
         "tax_cents, total_cents, items, payments, printed_at, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)")
        .binds({r.business_id, r.order_id, r.order_number, r.customer_name, r.subtotal_cents, r.discount_cents,
                r.tax_cents, r.total_cents, items_text(r), payments_text(r), r.printed_at, r.created_at})
        .run();
    r.id = w->last_id();
    if (key) remember_key(*w, *key, answer(r));
    tx.commit();
    return r;
  }

  std::optional<Receipt> receipt(int64_t business_id, int64_t id) override {
    auto rd = db_->reader();
    auto s = rd->q(kReceiptSelect + std::string(" WHERE r.business_id = ? AND r.id = ?"));
    s.binds({business_id, id});
    if (!s.step()) return std::nullopt;
    return read_receipt(s);
  }

  // A null `order_id` makes `? IS NULL` true, so every receipt of the business matches. Results
  // are newest first; offset 20 with limit 10 gives the 21st to 30th newest.
  std::vector<Receipt> receipts(int64_t business_id, std::optional<int64_t> order_id, int64_t offset, int64_t limit) override {
    auto rd = db_->reader();
    auto s = rd->q(kReceiptSelect + std::string(" WHERE r.business_id = ? AND (? IS NULL OR r.order_id = ?) "
                                                "ORDER BY r.id DESC LIMIT ? OFFSET ?"));
    // Bound twice because the query uses two unnumbered placeholders for the same value.
    Value oid = order_id ? Value(*order_id) : Value(nullptr);
    s.binds({business_id, oid, oid, limit, offset});
    std::vector<Receipt> out;
    while (s.step()) out.push_back(read_receipt(s));
    return out;
  }

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<ReceiptStore> receipt_store(std::shared_ptr<Database> db) {
  return std::make_unique<SqliteReceiptStore>(std::move(db));
}

}  // namespace halvo_server::sqlite
