#pragma once
#include <cstdint>
#include <optional>

namespace halvo_server {

struct LoyaltyEntry {
  int64_t id = 0;
  int64_t business_id = 0;
  int64_t customer_id = 0;
  int64_t order_id = 0;
  int64_t points = 0;
  int64_t created_at = 0;
};

class LoyaltyStore {
 public:
  virtual ~LoyaltyStore() = default;
  // Points are earned once per order: the entry already kept for the order
  // is answered (created false) instead of a second one.
  struct Earned {
    LoyaltyEntry entry;
    bool created = false;
  };
  virtual Earned earn(LoyaltyEntry e) = 0;
  virtual int64_t balance(int64_t business_id, int64_t customer_id) = 0;
};

}  // namespace halvo_server
