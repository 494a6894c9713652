#pragma once
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace halvo_server::sqlite {

using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

inline Value opt_text(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }
inline Value opt_real(const std::optional<double>& v) { return v ? Value(*v) : Value(nullptr); }
inline Value text_or_null(const std::string& v) { return v.empty() ? Value(nullptr) : Value(v); }
inline int64_t flag(bool v) { return v ? 1 : 0; }

// A prepared statement borrowed from its connection's cache; reset on scope exit.
class Stmt {
 public:
  Stmt(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  Stmt(const Stmt&) = delete;
  ~Stmt() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Stmt& bind(int i, const Value& v);
  Stmt& bind_blob(int i, std::string_view bytes);
  Stmt& binds(std::initializer_list<Value> values) {
    int i = 1;
    for (const auto& v : values) bind(i++, v);
    return *this;
  }
  bool step();
  void run() {
    while (step()) {
    }
  }
  int64_t i(int c) const { return sqlite3_column_int64(s_, c); }
  double d(int c) const { return sqlite3_column_double(s_, c); }
  bool null(int c) const { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
  std::string t(int c) const;
  std::string blob(int c) const;
  std::optional<double> od(int c) const { return null(c) ? std::nullopt : std::optional<double>(d(c)); }

 private:
  void check(int rc) const;
  sqlite3* db_;
  sqlite3_stmt* s_;
};

struct Conn {
  sqlite3* db = nullptr;
  std::mutex mu;
  std::unordered_map<std::string, sqlite3_stmt*> cache;
  // Inside a shared commit, writes that gain from being made together (the
  // search index makes a segment per savepoint) wait here and run in order
  // at the end, in the same transaction; anywhere else they run at once.
  bool in_batch = false;
  std::vector<std::function<void(Conn&)>> at_batch_end;
  void batch_end(std::function<void(Conn&)> fn) {
    if (in_batch) at_batch_end.push_back(std::move(fn));
    else fn(*this);
  }

  Conn() = default;
  Conn(const Conn&) = delete;
  ~Conn();
  void exec(const char* sql);
  Stmt q(const std::string& sql);
  int64_t last_id() const { return sqlite3_last_insert_rowid(db); }
  int changes() const { return sqlite3_changes(db); }
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed.
class Tx {
 public:
  explicit Tx(Conn& c) : c_(c) { c_.exec("BEGIN IMMEDIATE"); }
  Tx(const Tx&) = delete;
  void commit() {
    c_.exec("COMMIT");
    done_ = true;
  }
  ~Tx() {
    if (!done_) sqlite3_exec(c_.db, "ROLLBACK", nullptr, nullptr, nullptr);
  }

 private:
  Conn& c_;
  bool done_ = false;
};

struct Options {
  std::string path;
  bool full_sync = true;
  // Tests stop the schema at an older version to check a later migration.
  std::optional<int64_t> migrate_to;
};

// One database file: a single writer connection and a few readers (WAL lets
// readers run beside the writer, so a slow commit does not hold up reads).
class Database {
 public:
  explicit Database(const Options& o);

  struct Writer {
    std::unique_lock<std::mutex> lock;
    Conn* conn;
    Conn* operator->() const { return conn; }
    Conn& operator*() const { return *conn; }
  };
  struct Reader {
    std::unique_lock<std::mutex> lock;
    Conn* conn;
    Conn* operator->() const { return conn; }
    Conn& operator*() const { return *conn; }
  };
  Writer writer() { return Writer{std::unique_lock(writer_.mu), &writer_}; }
  Reader reader();
  int64_t schema_version();

  // Runs fn on the writer inside a transaction it may share with other
  // writes (group commit): writes that arrive while a commit is in flight
  // all go into the next transaction, one commit and one fsync for the lot.
  // Each runs in its own savepoint, so a write that throws rolls back only
  // itself, and its caller gets the exception. Returns (or throws) only
  // after the shared COMMIT is durable, never before. fn must not take the
  // writer itself.
  template <class F>
  auto write(F&& fn) -> decltype(fn(std::declval<Conn&>())) {
    using R = decltype(fn(std::declval<Conn&>()));
    if constexpr (std::is_void_v<R>) {
      write_shared([&](Conn& c) { fn(c); });
    } else {
      std::optional<R> out;
      write_shared([&](Conn& c) { out.emplace(fn(c)); });
      return std::move(*out);
    }
  }

 private:
  struct Queued {
    const std::function<void(Conn&)>* job;
    std::exception_ptr error;
    bool done = false;
    // Each waiter is woken alone: when its batch is committed, or when it is
    // first in line to lead the next one.
    std::condition_variable cv;
  };
  void write_shared(const std::function<void(Conn&)>& job);
  void commit_batch(std::vector<Queued*>& batch);

  std::mutex queue_mu_;
  std::vector<Queued*> queue_;
  bool leading_ = false;
  static constexpr int kReaders = 4;
  Conn writer_;
  std::vector<std::unique_ptr<Conn>> readers_;
  std::atomic<std::size_t> next_reader_{0};
};

// Brings the schema up to date (or to `to`), one transaction per version.
void migrate(Conn& cn, std::optional<int64_t> to = std::nullopt);
int64_t latest_schema_version();

}  // namespace halvo_server::sqlite
