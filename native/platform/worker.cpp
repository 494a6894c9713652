/*
 * Runs posted jobs in order on one thread. post appends under the mutex and signals; loop takes
 * one job at a time and runs it unlocked.
 */
#include "platform/worker.hpp"

namespace halvo_pos::platform {

// thread_ is declared last, so the mutex, queue and flag exist before loop starts.
Worker::Worker() : thread_([this] { loop(); }) {}

Worker::~Worker() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_one();
  thread_.join();
}

void Worker::post(std::function<void()> job) {
  {
    std::lock_guard guard(lock_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void Worker::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace halvo_pos::platform
