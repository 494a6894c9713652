/*
 * Runs jobs on a fixed set of threads that take them from one deque under a mutex. submit appends
 * and submit_first prepends, and both refuse when the queue is over its bound. pending_ rises at
 * submit and falls after a job finishes, so it counts queued plus running jobs. defer_to lets one
 * pool hold back its jobs while another pool is busy.
 */
#include "http/pool.hpp"

#include <chrono>

namespace halvo_server::http {

WorkPool::WorkPool(int workers, std::size_t max_queue) : max_queue_(max_queue) {
  for (int i = 0; i < workers; ++i)
    threads_.emplace_back([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lk(mu_);
          // A worker returns only once stop is set and the queue is empty, so jobs queued before
          // destruction still run.
          cv_.wait(lk, [this] { return stop_ || !jobs_.empty(); });
          if (jobs_.empty()) return;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        // Waits at most 2500 sleeps of 2 ms, about 5 seconds, then runs the job anyway. The other
        // pool can delay this one but never starve it.
        for (int waited = 0; defer_to_ && defer_to_->pending() > 0 && waited < 2500; ++waited)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        job();
        // Decremented only after the job returns, so pending() includes jobs in progress.
        --pending_;
      }
    });
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // Joining blocks until every worker has drained the queue and finished its last job.
  for (auto& t : threads_) t.join();
}

bool WorkPool::submit(std::function<void()> job) {
  {
    std::lock_guard lk(mu_);
    // The bound counts waiting jobs only. Running ones are not in jobs_.
    if (jobs_.size() >= max_queue_) return false;
    jobs_.push_back(std::move(job));
    ++pending_;
  }
  cv_.notify_one();
  return true;
}

bool WorkPool::submit_first(std::function<void()> job) {
  {
    std::lock_guard lk(mu_);
    // Up to 16 jobs beyond max_queue are accepted here, so a job sent ahead can still get in when
    // submit would refuse it.
    if (jobs_.size() >= max_queue_ + 16) return false;
    jobs_.push_front(std::move(job));
    ++pending_;
  }
  cv_.notify_one();
  return true;
}

}  // namespace halvo_server::http
