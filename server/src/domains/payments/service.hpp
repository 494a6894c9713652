#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "domains/idempotency/service.hpp"
#include "domains/orders/service.hpp"
#include "domains/payments/model.hpp"
#include "domains/payments/store.hpp"
#include "domains/stores.hpp"
#include "identity/access.hpp"
#include "live/hub.hpp"

namespace halvo_server {

// A charge as the till asks for it.
struct ChargeRequest {
  std::string method;
  int64_t paid = 0;
  std::optional<int64_t> tip, tendered, change;
  std::vector<Tender> tenders;  // a multi-pay charge's lines; empty: one method
  std::optional<int64_t> terminal_id, session_id;
};

// The charge and the order as it stands after it.
struct Charged {
  Order order;
  ChargeResult result;
};

// A line id as the till gave it in a split (no id when it was not one).
struct GivenId {
  std::optional<int64_t> id;
  std::string text;  // as written, for the refusal
};

// A split as the till asks for it: by line ids (one list per part: the first
// stays, each other becomes an order of its own), or evenly into parts.
struct SplitRequest {
  std::optional<int64_t> parts;
  std::vector<std::vector<GivenId>> splits;  // empty: evenly
};

// The orders after a split (the first is the order split), or for an even
// split the order and each part's amount.
struct Split {
  std::vector<Order> orders;
  std::vector<int64_t> amounts;
};

inline constexpr int64_t kMaxSplitParts = 100;

// The charge rules: what is still due on a (reopened) order, the tip, the
// tender lines, the drawer the cash goes to, and what the terminals are told.
class PaymentService {
 public:
  struct Uses {
    CashStore* cash;
    OrderStore* orders;
    PaymentStore* payments;
    TerminalStore* terminals;
  };
  PaymentService(Uses stores, LiveHub& hub) : st_(stores), hub_(hub) {}

  // The answer kept with the key is given the charge; a key seen before
  // answers what it kept.
  Expected<idempotency::Keyed<Charged>> charge(const Caller& who, int64_t order_id, const ChargeRequest& in,
                                               const std::optional<IdempotencyKey>& key,
                                               const idempotency::AnswerOf<Charged>& answer);

  Expected<idempotency::Keyed<Split>> split(const Caller& who, int64_t order_id, const SplitRequest& in,
                                            const std::optional<IdempotencyKey>& key,
                                            const idempotency::AnswerOf<Split>& answer);

 private:
  void publish(const Order& o, const char* type);

  Uses st_;
  LiveHub& hub_;
};

}  // namespace halvo_server
