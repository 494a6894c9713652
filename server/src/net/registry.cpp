/*
 * Counts open connections per client key and in all, keeps idle connections in the order they went
 * idle so the oldest can be closed for a newcomer, and meters request-body bytes in flight. One
 * mutex guards every counter and map. A Slot gives its count back when it is destroyed, and each
 * reserve_body needs a release_body with the same arguments.
 */
#include "net/registry.hpp"

#include <algorithm>
#include <vector>

#include "http/handler.hpp"

namespace halvo_server {

// The newcomer counts at once, but a victim is counted out only when its slot is destroyed, so
// total_ can sit above max_connections until then.
std::shared_ptr<Registry::Slot> Registry::admit(const std::string& key) {
  std::shared_ptr<Evictable> victim;
  {
    std::lock_guard lk(mu_);
    auto& n = per_client_[key];
    if (n >= limits_.max_per_address) {
      // operator[] created the entry; erasing it at zero keeps refused keys out of the map.
      if (n == 0) per_client_.erase(key);
      return nullptr;
    }
    if (total_ >= limits_.max_connections) {
      victim = pop_idle_locked();
      if (!victim) {
        if (n == 0) per_client_.erase(key);
        return nullptr;
      }
    }
    ++n;
    ++total_;
    connections_peak_ = std::max(connections_peak_, total_);
  }
  // evict runs after the lock is released, so nothing it starts runs under mu_.
  if (victim) victim->evict();
  return std::make_shared<Slot>(*this, key);
}

uint64_t Registry::mark_idle(std::weak_ptr<Evictable> s) {
  std::lock_guard lk(mu_);
  idle_.emplace(++idle_seq_, std::move(s));
  // Ids start at 1, so 0 can stand for not idle.
  return idle_seq_;
}

void Registry::unmark_idle(uint64_t id) {
  if (id == 0) return;
  std::lock_guard lk(mu_);
  idle_.erase(id);
}

std::size_t Registry::evict_idle(std::size_t n) {
  std::vector<std::shared_ptr<Evictable>> victims;
  {
    std::lock_guard lk(mu_);
    while (victims.size() < n)
      if (auto v = pop_idle_locked()) victims.push_back(std::move(v));
      else break;
  }
  for (auto& v : victims) v->evict();
  return victims.size();
}

bool Registry::reserve_body(const std::string& key, std::size_t bytes, bool signed_in) {
  std::lock_guard lk(mu_);
  std::size_t budget = limits_.body_bytes_in_flight;
  // With 64 MiB in all, one key may hold 16 MiB (or kMaxUploadBytes if that is larger) and
  // unsigned bodies 8 MiB together; with 60 MiB in flight, a 5 MiB body is refused.
  std::size_t share = std::max(budget / 4, http::kMaxUploadBytes);
  auto& mine = body_per_client_[key];
  if (body_total_ + bytes > budget || mine + bytes > share || (!signed_in && body_unsigned_ + bytes > budget / 8)) {
    if (mine == 0) body_per_client_.erase(key);
    return false;
  }
  mine += bytes;
  body_total_ += bytes;
  if (!signed_in) body_unsigned_ += bytes;
  body_peak_ = std::max(body_peak_, body_total_);
  return true;
}

void Registry::release_body(const std::string& key, std::size_t bytes, bool signed_in) {
  std::lock_guard lk(mu_);
  if (auto it = body_per_client_.find(key); it != body_per_client_.end() && (it->second -= bytes) == 0)
    body_per_client_.erase(it);
  body_total_ -= bytes;
  if (!signed_in) body_unsigned_ -= bytes;
}

bool Registry::flood_subsided() {
  std::lock_guard lk(mu_);
  // A peak of 40 MiB with 30 MiB now frees 10 MiB, which is at least 8, so true; the peaks then
  // restart from the current values.
  bool subsided = body_peak_ - body_total_ >= (8u << 20) || connections_peak_ - total_ >= 1000;
  body_peak_ = body_total_;
  connections_peak_ = total_;
  return subsided;
}

void Registry::release(const std::string& key) {
  std::lock_guard lk(mu_);
  if (auto it = per_client_.find(key); it != per_client_.end() && --it->second == 0) per_client_.erase(it);
  --total_;
}

// Caller holds mu_. Takes the oldest first and drops entries whose connection is already gone.
std::shared_ptr<Evictable> Registry::pop_idle_locked() {
  while (!idle_.empty()) {
    auto s = idle_.begin()->second.lock();
    idle_.erase(idle_.begin());
    if (s) return s;
  }
  return nullptr;
}

}  // namespace halvo_server
