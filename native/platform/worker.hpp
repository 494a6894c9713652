#pragma once
// One thread of its own that runs jobs one after the other, in the order they
// were posted. Destroying the worker drops the jobs still waiting and waits
// for the one running.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace halvo_pos::platform {

class Worker {
 public:
  Worker();
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void post(std::function<void()> job);

 private:
  void loop();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace halvo_pos::platform
