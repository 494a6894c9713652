#pragma once
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace halvo_server::http {

// A token bucket per key (an address, an account): a key may spend `burst`
// at once and earns one back every `refill`. Refusing here costs nothing,
// unlike the password hash it saves.
class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  Throttle(double burst, std::chrono::milliseconds refill, std::size_t max_keys = 100000)
      : burst_(burst), refill_(refill), max_keys_(max_keys) {}

  // Spends one; false (spending nothing) when the key has none left.
  bool take(const std::string& key);
  void give_back(const std::string& key);
  // Whole seconds until the key can spend again.
  long retry_after(const std::string& key);

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  Bucket& bucket_locked(const std::string& key, Clock::time_point now);

  double burst_;
  std::chrono::milliseconds refill_;
  std::size_t max_keys_;
  std::mutex mu_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace halvo_server::http
