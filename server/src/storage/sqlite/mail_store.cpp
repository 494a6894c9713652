/*
 * Keeps an outbox of mail. enqueue adds a queued row, due and next_due find queued mail by next
 * attempt time, and the mark methods record each attempt's outcome. A row leaves the queued state
 * only through mark_sent or mark_failed, while mark_retry keeps it queued with a new next attempt
 * time.
 */
#include "common/time.hpp"
#include "storage/sqlite/open.hpp"

namespace halvo_server::sqlite {
namespace {

constexpr const char* kMailSelect =
    "SELECT id, business_id, receipt_id, recipient, message, status, attempts, next_attempt_at, last_error, created_at "
    "FROM mail_outbox";

OutgoingMail read_mail(const Stmt& s) {
  OutgoingMail m;
  m.id = s.i(0);
  m.business_id = s.i(1);
  // enqueue stores a receipt id of 0 as NULL, and a NULL is read back as 0.
  m.receipt_id = s.null(2) ? 0 : s.i(2);
  m.recipient = s.t(3);
  m.message = s.t(4);
  m.status = s.t(5);
  m.attempts = static_cast<int>(s.i(6));
  m.next_attempt_at = s.i(7);
  m.last_error = s.t(8);
  m.created_at = s.i(9);
  return m;
}

class SqliteMailStore final : public MailStore {
 public:
  explicit SqliteMailStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  OutgoingMail enqueue(OutgoingMail m) override {
    auto w = db_->writer();
    w->q("INSERT INTO mail_outbox (business_id, receipt_id, recipient, message, status, attempts, next_attempt_at, "
         "created_at) VALUES (?,?,?,?,'queued',0,?,?)")
        .binds({m.business_id, m.receipt_id ? Value(m.receipt_id) : Value(nullptr), m.recipient, m.message,
                m.next_attempt_at, m.created_at})
        .run();
    m.id = w->last_id();
    m.status = "queued";
    return m;
  }

  std::vector<OutgoingMail> due(int64_t now_ms, int limit) override {
    auto r = db_->reader();
    // Earliest attempt time first, ties broken by id, at most limit rows.
    auto s = r->q(kMailSelect + std::string(" WHERE status = 'queued' AND next_attempt_at <= ? ORDER BY next_attempt_at, id LIMIT ?"));
    s.binds({now_ms, int64_t{limit}});
    std::vector<OutgoingMail> out;
    while (s.step()) out.push_back(read_mail(s));
    return out;
  }

  std::optional<int64_t> next_due() override {
    auto r = db_->reader();
    auto s = r->q("SELECT MIN(next_attempt_at) FROM mail_outbox WHERE status = 'queued'");
    // MIN over no rows yields one NULL row, which is reported as nullopt.
    if (!s.step() || s.null(0)) return std::nullopt;
    return s.i(0);
  }

  void mark_sent(int64_t id) override {
    auto w = db_->writer();
    // Counts the successful attempt and clears any earlier error.
    w->q("UPDATE mail_outbox SET status = 'sent', attempts = attempts + 1, sent_at = ?, last_error = '' WHERE id = ?")
        .binds({now_seconds(), id})
        .run();
  }

  // attempts is set, not incremented, so the caller passes the new count.
  void mark_retry(int64_t id, int attempts, int64_t next_attempt_at, const std::string& error) override {
    auto w = db_->writer();
    w->q("UPDATE mail_outbox SET attempts = ?, next_attempt_at = ?, last_error = ? WHERE id = ?")
        .binds({int64_t{attempts}, next_attempt_at, error, id})
        .run();
  }

  // Sets the final count and error; the row is no longer queued, so due and next_due skip it.
  void mark_failed(int64_t id, int attempts, const std::string& error) override {
    auto w = db_->writer();
    w->q("UPDATE mail_outbox SET status = 'failed', attempts = ?, last_error = ? WHERE id = ?")
        .binds({int64_t{attempts}, error, id})
        .run();
  }

  std::optional<OutgoingMail> mail(int64_t business_id, int64_t id) override {
    auto r = db_->reader();
    auto s = r->q(kMailSelect + std::string(" WHERE business_id = ? AND id = ?"));
    s.binds({business_id, id});
    if (!s.step()) return std::nullopt;
    return read_mail(s);
  }

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace

std::unique_ptr<MailStore> mail_store(std::shared_ptr<Database> db) { return std::make_unique<SqliteMailStore>(std::move(db)); }

}  // namespace halvo_server::sqlite
