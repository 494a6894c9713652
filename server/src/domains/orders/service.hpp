#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "domains/orders/model.hpp"
#include "domains/orders/store.hpp"
#include "domains/stores.hpp"
#include "http/json.hpp"
#include "identity/access.hpp"
#include "live/hub.hpp"

namespace halvo_server {

// The wire form of an order, which charges and receipts answer with too.
http::json order_json(const Order& o);

// Works out every line's amounts and the order's totals from the lines.
// Voided lines count for nothing.
void price_order(Order& o);

// Moves each group of line ids off `o` into a new order of its own (copying
// the order's table, customer and type), all priced; `o` keeps the rest and
// is priced again. The caller has checked the ids are open lines of `o`.
std::vector<Order> split_off(Order& o, const std::vector<std::vector<int64_t>>& groups, int64_t now);

// The orders every domain reads and writes: priced on the way in and out, so
// the storage below keeps amounts it is given and never works them out.
class PricedOrders final : public OrderStore {
 public:
  explicit PricedOrders(OrderStore& stored) : stored_(stored) {}
  idempotency::Keyed<Order> create_order(Order order, const std::optional<IdempotencyKey>& key,
                                         const idempotency::AnswerOf<Order>& answer) override;
  std::optional<Order> order(int64_t business_id, int64_t id) override;
  OrderPage orders(const OrderQuery& q) override;
  std::vector<Order> held_orders(int64_t business_id, std::optional<int64_t> location_id) override;
  idempotency::Keyed<std::optional<Order>> save_order(const Order& o, const std::optional<IdempotencyKey>& key,
                                                      const idempotency::AnswerOf<std::optional<Order>>& answer) override;
  idempotency::Keyed<std::optional<std::vector<Order>>> split_order(
      const Order& rest, std::vector<Order> parts, const std::optional<IdempotencyKey>& key,
      const idempotency::AnswerOf<std::optional<std::vector<Order>>>& answer) override;
  void import_orders(std::vector<Order>& orders) override;

 private:
  OrderStore& stored_;
};

// A line as the till asks for it; the service prices it from the menu.
struct AskedLine {
  OrderLine line;
  std::optional<int64_t> unit_price;  // a price other than the menu's is an override
  std::string prefix;                 // where it was in the request, for refusals
};

// A new order as the till sends it: the header fields are in order (lines,
// amounts and numbers are the service's to fill in).
struct NewOrder {
  Order order;
  std::vector<AskedLine> lines;
  std::optional<int64_t> rung_up_at;  // a till replaying a sale made offline says when
};

// The staff member at the till who has a right there, asked only when a rule needs one.
using StaffAtTill = std::function<Expected<StaffActor>(std::optional<int64_t> location, StaffNeed need)>;

// The order rules: pricing from the menu as it stood, discount limits, which
// status may follow which, and what the business's terminals are told.
class OrderService {
 public:
  struct Uses {
    CashStore* cash;
    LocationStore* locations;
    MenuStore* menu;
    OrderStore* orders;
  };
  OrderService(Uses stores, LiveHub& hub, int64_t offline_window_seconds)
      : st_(stores), hub_(hub), offline_window_(offline_window_seconds) {}

  // The answer kept with the key is given the stored order; a key seen
  // before answers what it kept.
  Expected<idempotency::Keyed<Order>> create(const Caller& who, NewOrder in, const StaffAtTill& staff,
                                             const std::optional<IdempotencyKey>& key, const idempotency::AnswerOf<Order>& answer);
  // The page asked for, within the locations a member works at.
  OrderPage list(const Caller& who, OrderQuery q);
  std::vector<Order> held(const Caller& who, std::optional<int64_t> location);
  // An order of another business is not found.
  Expected<Order> find(const Caller& who, int64_t id);

  using Saved = Expected<idempotency::Keyed<Order>>;
  // A reason is needed only to cancel; its refusal is kept for then.
  Saved set_status(const Caller& who, int64_t id, std::string to, const Expected<std::string>& reason,
                   const StaffAtTill& staff, const idempotency::AnswerOf<Order>& answer);
  Saved void_order(const Caller& who, int64_t id, const std::string& reason, const idempotency::AnswerOf<Order>& answer);
  // Hold or send an open order (to is "held" or "sent").
  Saved move(const Caller& who, int64_t id, const std::string& to, const idempotency::AnswerOf<Order>& answer);
  Saved transfer(const Caller& who, int64_t id, int64_t table, const idempotency::AnswerOf<Order>& answer);
  Saved add_items(const Caller& who, int64_t id, std::vector<AskedLine> lines, std::optional<int64_t> rung_up_at,
                  const StaffAtTill& staff, const std::optional<IdempotencyKey>& key,
                  const idempotency::AnswerOf<Order>& answer);
  Saved void_item(const Caller& who, int64_t id, int64_t line, const idempotency::AnswerOf<Order>& answer);

 private:
  Expected<int64_t> sold_at(std::optional<int64_t> rung_up_at) const;
  Expected<std::vector<OrderLine>> priced(const Caller& who, std::vector<AskedLine>& asked, std::optional<int64_t> rung_up_at,
                                          std::optional<int64_t> location, const StaffAtTill& staff);
  std::optional<std::vector<int64_t>> own_locations(const Caller& who);
  Saved save(Order& o, const char* event, const std::optional<IdempotencyKey>& key,
             const idempotency::AnswerOf<Order>& answer);
  void publish(const Order& o, const char* type);

  Uses st_;
  LiveHub& hub_;
  int64_t offline_window_;
};

// An order at most holds this many lines.
inline constexpr std::size_t kMaxOrderLines = 500;

}  // namespace halvo_server
