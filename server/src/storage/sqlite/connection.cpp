/*
 * Wraps the SQLite C API. Stmt binds and reads one cached prepared statement, Conn owns a handle
 * and its statement cache, and Database holds one writer and a pool of query-only readers on the
 * same WAL file. Writes sent through write_shared are queued. Whichever caller finds no batch
 * running becomes the leader and runs the whole queue in commit_batch as one transaction, each
 * write in its own savepoint. SQLite errors are raised as std::runtime_error.
 */
#include "storage/sqlite/connection.hpp"

#include <stdexcept>

namespace halvo_server::sqlite {

// SQLITE_TRANSIENT makes SQLite copy the text, so the Value may be destroyed before the statement
// runs.
Stmt& Stmt::bind(int i, const Value& v) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::nullptr_t>(v)) rc = sqlite3_bind_null(s_, i);
  else if (auto* n = std::get_if<int64_t>(&v)) rc = sqlite3_bind_int64(s_, i, *n);
  else if (auto* d = std::get_if<double>(&v)) rc = sqlite3_bind_double(s_, i, *d);
  else {
    const auto& t = std::get<std::string>(v);
    rc = sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  }
  check(rc);
  return *this;
}

// SQLITE_STATIC makes no copy, so the bytes must stay alive until the statement has run.
Stmt& Stmt::bind_blob(int i, std::string_view bytes) {
  check(sqlite3_bind_blob64(s_, i, bytes.data(), bytes.size(), SQLITE_STATIC));
  return *this;
}

// A row gives true and the end gives false; any other code, such as busy after the timeout or a
// constraint failure, throws through check.
bool Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  check(rc);
  return false;
}

// A NULL column gives an empty string, the same as empty text; callers that must tell the two
// apart use null().
std::string Stmt::t(int c) const {
  auto p = sqlite3_column_text(s_, c);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s_, c)))
           : std::string();
}

std::string Stmt::blob(int c) const {
  auto p = static_cast<const char*>(sqlite3_column_blob(s_, c));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, c))) : std::string();
}

void Stmt::check(int rc) const {
  if (rc != SQLITE_OK) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
}

// Cached statements are finalized before the handle is closed.
Conn::~Conn() {
  for (auto& [_, st] : cache) sqlite3_finalize(st);
  sqlite3_close(db);
}

void Conn::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error("sqlite: " + msg);
  }
}

// Statements are cached by their exact SQL text for the connection's life. Each Stmt borrows the
// cached handle, so two live Stmt objects for the same text share one statement and must not be
// used at once.
Stmt Conn::q(const std::string& sql) {
  auto it = cache.find(sql);
  if (it == cache.end()) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
    it = cache.emplace(sql, st).first;
  }
  return Stmt(db, it->second);
}

namespace {
void open(Conn& c, const Options& o, bool reader) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(o.path.c_str(), &c.db, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can leave a handle even when it fails, and its message is used when present.
    std::string msg = c.db ? sqlite3_errmsg(c.db) : "out of memory";
    throw std::runtime_error("cannot open " + o.path + ": " + msg);
  }
  // A locked database is retried for up to 5000 ms before a call fails with busy.
  sqlite3_busy_timeout(c.db, 5000);
  c.exec("PRAGMA journal_mode=WAL");
  c.exec(o.full_sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  c.exec("PRAGMA foreign_keys=ON");
  // Readers are set to query_only, so any write through them fails.
  if (reader) c.exec("PRAGMA query_only=ON");
}
}  // namespace

Database::Database(const Options& o) {
  // The writer is opened and migrated before any reader opens, so readers see the migrated schema.
  open(writer_, o, false);
  migrate(writer_, o.migrate_to);
  for (int i = 0; i < kReaders; ++i) {
    readers_.push_back(std::make_unique<Conn>());
    open(*readers_.back(), o, true);
  }
}

Database::Reader Database::reader() {
  // Round robin: with a counter of 6 and 4 readers, the tries go to readers 2, 3, 0 and 1, and the
  // first free one is taken; if all are busy, it waits on reader 2.
  std::size_t first = next_reader_.fetch_add(1) % readers_.size();
  for (std::size_t i = 0; i < readers_.size(); ++i) {
    Conn& c = *readers_[(first + i) % readers_.size()];
    std::unique_lock lk(c.mu, std::try_to_lock);
    if (lk.owns_lock()) return Reader{std::move(lk), &c};
  }
  Conn& c = *readers_[first];
  return Reader{std::unique_lock(c.mu), &c};
}

// Leader and followers: whoever finds no batch in flight takes everything
// queued so far (its own write included) and commits it; writes arriving
// meanwhile queue for the next batch, whose leader is one of them.
void Database::write_shared(const std::function<void(Conn&)>& job) {
  // me lives in this stack frame. Its pointer stays queued until a leader sets done under
  // queue_mu_, and this call cannot return before that.
  Queued me{&job, nullptr, false, {}};
  std::unique_lock lk(queue_mu_);
  queue_.push_back(&me);
  while (!me.done) {
    if (leading_) {
      me.cv.wait(lk);
      continue;
    }
    leading_ = true;
    std::vector<Queued*> batch;
    batch.swap(queue_);
    // The queue lock is released during the commit so new writes can queue for the next batch.
    lk.unlock();
    commit_batch(batch);
    lk.lock();
    leading_ = false;
    for (auto* q : batch) {
      q->done = true;
      if (q != &me) q->cv.notify_one();
    }
    // Wakes the oldest waiter so it can lead the next batch.
    if (!queue_.empty()) queue_.front()->cv.notify_one();
  }
  if (me.error) std::rethrow_exception(me.error);
}

void Database::commit_batch(std::vector<Queued*>& batch) {
  auto w = writer();
  std::vector<Queued*> ran;  // written in the open transaction, not yet committed
  bool open = false;
  auto fail_ran = [&](std::exception_ptr e) {
    for (auto* q : ran) q->error = e;
    ran.clear();
  };
  w->in_batch = true;
  w->at_batch_end.clear();
  for (auto* q : batch) {
    try {
      // If BEGIN fails, only this job fails, and the next job tries BEGIN again.
      if (!open) {
        w->exec("BEGIN IMMEDIATE");
        open = true;
      }
    } catch (...) {
      q->error = std::current_exception();
      continue;
    }
    // Deferred work added by this job is cut back to this size if the job throws.
    const std::size_t deferred = w->at_batch_end.size();
    try {
      w->exec("SAVEPOINT queued_write");
      (*q->job)(*w);
      w->exec("RELEASE queued_write");
      ran.push_back(q);
    } catch (...) {
      q->error = std::current_exception();
      w->at_batch_end.resize(deferred);
      if (sqlite3_get_autocommit(w->db)) {
        // Some errors (I/O, disk full) end the whole transaction: the writes
        // before this one went with it and must not be acknowledged.
        fail_ran(q->error);
        w->at_batch_end.clear();
        open = false;
      } else {
        // The transaction is still open, so only this job's savepoint is undone and the earlier
        // jobs stay in it.
        sqlite3_exec(w->db, "ROLLBACK TO queued_write", nullptr, nullptr, nullptr);
        sqlite3_exec(w->db, "RELEASE queued_write", nullptr, nullptr, nullptr);
      }
    }
  }
  w->in_batch = false;
  auto deferred = std::move(w->at_batch_end);
  w->at_batch_end.clear();
  // No open transaction means every job has already failed, so there is nothing to commit.
  if (!open) return;
  try {
    // Deferred work runs before COMMIT in the same transaction; a failure there or in COMMIT rolls
    // back everything and fails each job that had run.
    for (auto& fn : deferred) fn(*w);
    w->exec("COMMIT");
  } catch (...) {
    sqlite3_exec(w->db, "ROLLBACK", nullptr, nullptr, nullptr);
    fail_ran(std::current_exception());
  }
}

// Returns 0 when no migration has been recorded.
int64_t Database::schema_version() {
  auto r = reader();
  auto s = r->q("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  return s.step() ? s.i(0) : 0;
}

}  // namespace halvo_server::sqlite
