#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace halvo_server::http {

// A few threads with a bounded queue. One pool does the slow password and PIN
// hashing, so a flood of sign-ins cannot pile up memory (each hash takes
// 64 MiB); another runs the storage work of API requests.
class WorkPool {
 public:
  WorkPool(int workers, std::size_t max_queue);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  bool submit(std::function<void()> job);  // false when the queue is full
  // Ahead of everything queued (a device that has signed in before, during a flood);
  // a few may pass a full queue.
  bool submit_first(std::function<void()> job);
  // Jobs here wait to start while the other pool has work: the PIN checks of
  // signed-in terminals get the CPU before a sign-in flood's hashes. Set
  // before the first job.
  void defer_to(const WorkPool& other) { defer_to_ = &other; }
  // Queued and running jobs.
  int pending() const { return pending_.load(); }

 private:
  std::atomic<int> pending_{0};
  const WorkPool* defer_to_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t max_queue_;
  bool stop_ = false;
};

}  // namespace halvo_server::http
