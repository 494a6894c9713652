#pragma once
#include <cstdint>
#include <optional>

#include "domains/idempotency/model.hpp"

namespace halvo_server {

class IdempotencyStore {
 public:
  virtual ~IdempotencyStore() = default;
  // Forgets the keys first seen before the time; returns how many.
  virtual int64_t prune(int64_t before) = 0;
  virtual std::optional<SeenKey> seen(const IdempotencyKey& key) = 0;
};

}  // namespace halvo_server
