#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "net/network.hpp"

namespace halvo_server {

// A connection the registry may close to make room.
class Evictable {
 public:
  virtual ~Evictable() = default;
  virtual void evict() = 0;
};

// Every open connection, per client and in all; the idle ones (waiting for a
// request) in the order they became idle; and the request bodies being read.
class Registry {
 public:
  explicit Registry(NetLimits limits) : limits_(limits) {}

  class Slot {
   public:
    Slot(Registry& r, std::string key) : r_(r), key_(std::move(key)) {}
    ~Slot() { r_.release(key_); }
    Slot(const Slot&) = delete;
    const std::string& key() const { return key_; }

   private:
    Registry& r_;
    std::string key_;
  };

  // A place for a new connection from key, or null when it gets none.
  std::shared_ptr<Slot> admit(const std::string& key);

  uint64_t mark_idle(std::weak_ptr<Evictable> s);
  void unmark_idle(uint64_t id);

  // Closes up to n idle connections, oldest first; returns how many.
  std::size_t evict_idle(std::size_t n);

  // Bodies wait in memory until they are handled. Besides the budget over
  // all of them, one address gets a share and unsigned bodies a small part,
  // so neither a stranger nor one client can leave the tills without room.
  bool reserve_body(const std::string& key, std::size_t bytes, bool signed_in);
  void release_body(const std::string& key, std::size_t bytes, bool signed_in);

  // Whether much of what a flood took (bodies, connections) has been let go
  // since the last call; the allocator keeps freed memory otherwise.
  bool flood_subsided();

  std::size_t max_connections() const { return limits_.max_connections; }

 private:
  void release(const std::string& key);
  std::shared_ptr<Evictable> pop_idle_locked();

  NetLimits limits_;
  std::mutex mu_;
  std::size_t total_ = 0;
  std::unordered_map<std::string, std::size_t> per_client_;
  std::map<uint64_t, std::weak_ptr<Evictable>> idle_;
  uint64_t idle_seq_ = 0;
  std::size_t connections_peak_ = 0;
  std::unordered_map<std::string, std::size_t> body_per_client_;
  std::size_t body_total_ = 0, body_unsigned_ = 0, body_peak_ = 0;
};

}  // namespace halvo_server
