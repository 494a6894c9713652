/*
 * Keeps one token bucket per key under a single mutex. Each public call locks, then has
 * bucket_locked refill the key's bucket for the time since its last touch, capped at burst, before
 * spending, returning or timing a token.
 */
#include "http/throttle.hpp"

#include <algorithm>
#include <cmath>

namespace halvo_server::http {

Throttle::Bucket& Throttle::bucket_locked(const std::string& key, Clock::time_point now) {
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    if (buckets_.size() >= max_keys_) {
      // Full buckets carry no information; forget them first.
      std::erase_if(buckets_, [&](const auto& kv) {
        // A bucket whose tokens plus its refill since `at` reach burst would be full on its next
        // touch anyway, so dropping it changes no answer; if that frees nothing, every key is
        // forgotten.
        return kv.second.tokens + std::chrono::duration<double>(now - kv.second.at) / refill_ >= burst_;
      });
      if (buckets_.size() >= max_keys_) buckets_.clear();
    }
    it = buckets_.emplace(key, Bucket{burst_, now}).first;
  }
  auto& b = it->second;
  b.tokens = std::min(burst_, b.tokens + std::chrono::duration<double>(now - b.at) / refill_);
  b.at = now;
  return b;
}

bool Throttle::take(const std::string& key) {
  std::lock_guard lk(mu_);
  auto& b = bucket_locked(key, Clock::now());
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

void Throttle::give_back(const std::string& key) {
  std::lock_guard lk(mu_);
  auto& b = bucket_locked(key, Clock::now());
  b.tokens = std::min(burst_, b.tokens + 1);
}

long Throttle::retry_after(const std::string& key) {
  std::lock_guard lk(mu_);
  auto& b = bucket_locked(key, Clock::now());
  if (b.tokens >= 1) return 0;
  // Example: a 6 s refill with 0.25 tokens left gives (1 - 0.25) * 6 = 4.5, rounded up to 5; the
  // max keeps the answer at least 1.
  auto wait = (1 - b.tokens) * std::chrono::duration<double>(refill_).count();
  return std::max(1L, static_cast<long>(std::ceil(wait)));
}

}  // namespace halvo_server::http
