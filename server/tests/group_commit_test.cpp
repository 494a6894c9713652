// Writes that arrive together share one commit, and one that fails takes
// none of the others with it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "harness.hpp"
#include "storage/sqlite/connection.hpp"

namespace halvo_test {
namespace {

using halvo_server::sqlite::Conn;
using halvo_server::sqlite::Database;

// The SQLite commit hook runs once per commit. Returning 0 lets the commit go ahead, whereas a
// nonzero return would turn it into a rollback.
int count_commit(void* n) {
  ++*static_cast<std::atomic<int>*>(n);
  return 0;
}

TEST(GroupCommit, ConcurrentWritesShareACommitAndAFailureRollsBackOnlyItself) {
  TempDir dir;
  const std::string path = dir.path() + "/group.db";
  // Writer 7 inserts its row and then throws, so that row alone must vanish.
  constexpr int kWriters = 16, kFailing = 7;
  std::atomic<int> commits{0};
  std::vector<int64_t> ids(kWriters, 0);
  std::vector<std::string> errors(kWriters);
  {
    Database db({path, true, std::nullopt});
    {
      auto w = db.writer();
      w->exec("CREATE TABLE scratch (id INTEGER PRIMARY KEY, writer INTEGER UNIQUE)");
      // The hook goes on the writer connection before its handle is released at the end of this
      // scope, so every later commit is counted.
      sqlite3_commit_hook(w->db, count_commit, &commits);
    }
    // The main thread spins until writer 0 is inside its transaction, so the other fifteen start
    // while it holds the writer and must queue.
    std::atomic<bool> first_running{false};
    std::vector<std::thread> threads;
    auto insert = [&](int i) {
      return [&, i](Conn& c) {
        c.q("INSERT INTO scratch (writer) VALUES (?)").bind(1, int64_t{i}).run();
        if (i == 0) {
          // The others queue up behind this one's transaction meanwhile.
          first_running = true;
          // Holding the transaction for 300 ms gives the other writers time to pile up behind it.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        if (i == kFailing) throw std::runtime_error("refused");
        // Each writer returns its own last_id, which must stay its own even when writers share one
        // commit.
        return c.last_id();
      };
    };
    threads.emplace_back([&] { ids[0] = db.write(insert(0)); });
    while (!first_running) std::this_thread::yield();
    for (int i = 1; i < kWriters; ++i)
      threads.emplace_back([&, i] {
        try {
          ids[i] = db.write(insert(i));
        } catch (const std::exception& e) {
          errors[i] = e.what();
        }
      });
    for (auto& t : threads) t.join();
  }
  // The first commit alone, then the fifteen that queued behind it in one or two.
  EXPECT_GE(commits.load(), 2);
  EXPECT_LE(commits.load(), 3);

  // The first database is closed at the end of the block above, so this reads only what was
  // committed.
  Database again({path, true, std::nullopt});
  auto r = again.reader();
  auto s = r->q("SELECT id, writer FROM scratch ORDER BY writer");
  std::set<int> stored;
  while (s.step()) {
    int i = static_cast<int>(s.i(1));
    stored.insert(i);
    // A mismatch means a grouped writer was given another writer's row id.
    EXPECT_EQ(ids[i], s.i(0)) << "writer " << i << " was answered with another row";
  }
  for (int i = 0; i < kWriters; ++i) {
    if (i == kFailing) {
      EXPECT_EQ(errors[i], "refused");
      EXPECT_FALSE(stored.contains(i));
    } else {
      EXPECT_EQ(errors[i], "") << i;
      EXPECT_TRUE(stored.contains(i)) << i;
    }
  }
}

}  // namespace
}  // namespace halvo_test
