// Baseline for the service's write path: the same single-row UPDATE of a menu
// item, each in its own commit, on the same database with the same settings,
// in a tight loop with one prepared statement.
//
//   server_sqlite_commit_loop DB SECONDS [full|normal]
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DB SECONDS [full|normal]\n", argv[0]);
    return 2;
  }
  double seconds = std::atof(argv[2]);
  std::string sync = argc > 3 ? argv[3] : "full";
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, sync == "normal" ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "UPDATE menu_items SET price_cents = ?, available = 1 WHERE business_id = 1 AND id = ?", -1, &s,
                         nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  auto end = start + std::chrono::duration<double>(seconds);
  long commits = 0;
  while (std::chrono::steady_clock::now() < end) {
    // A new price every time: SQLite skips rewriting an unchanged row.
    sqlite3_bind_int64(s, 1, 100 + commits);
    sqlite3_bind_int64(s, 2, 1 + commits % 40);
    if (sqlite3_step(s) != SQLITE_DONE) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
      return 1;
    }
    sqlite3_reset(s);
    ++commits;
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.0f\n", commits / elapsed);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return 0;
}
