#include "storage/sqlite/connection.hpp"

#include <stdexcept>

namespace halvo_server::sqlite {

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

Stmt& Stmt::bind_blob(int i, std::string_view bytes) {
  check(sqlite3_bind_blob64(s_, i, bytes.data(), bytes.size(), SQLITE_STATIC));
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  check(rc);
  return false;
}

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
    std::string msg = c.db ? sqlite3_errmsg(c.db) : "out of memory";
    throw std::runtime_error("cannot open " + o.path + ": " + msg);
  }
  sqlite3_busy_timeout(c.db, 5000);
  c.exec("PRAGMA journal_mode=WAL");
  c.exec(o.full_sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  c.exec("PRAGMA foreign_keys=ON");
  if (reader) c.exec("PRAGMA query_only=ON");
}
}  // namespace

Database::Database(const Options& o) {
  open(writer_, o, false);
  migrate(writer_, o.migrate_to);
  for (int i = 0; i < kReaders; ++i) {
    readers_.push_back(std::make_unique<Conn>());
    open(*readers_.back(), o, true);
  }
}

Database::Reader Database::reader() {
  std::size_t first = next_reader_.fetch_add(1) % readers_.size();
  for (std::size_t i = 0; i < readers_.size(); ++i) {
    Conn& c = *readers_[(first + i) % readers_.size()];
    std::unique_lock lk(c.mu, std::try_to_lock);
    if (lk.owns_lock()) return Reader{std::move(lk), &c};
  }
  Conn& c = *readers_[first];
  return Reader{std::unique_lock(c.mu), &c};
}

int64_t Database::schema_version() {
  auto r = reader();
  auto s = r->q("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  return s.step() ? s.i(0) : 0;
}

}  // namespace halvo_server::sqlite
