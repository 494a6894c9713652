#pragma once
#include <optional>
#include <vector>

#include "domains/cash/model.hpp"
#include "domains/idempotency/service.hpp"

namespace halvo_server {

class CashStore {
 public:
  virtual ~CashStore() = default;
  // Opens a session on the terminal unless it has one open; then answers
  // that one (created false). One open session per terminal holds under races.
  virtual idempotency::Keyed<OpenedSession> open_session(RegisterSession s, const std::optional<IdempotencyKey>& key,
                                                         const idempotency::AnswerOf<OpenedSession>& answer) = 0;
  virtual std::optional<RegisterSession> session(int64_t business_id, int64_t id) = 0;
  virtual std::optional<RegisterSession> open_session_of(int64_t business_id, int64_t terminal_id) = 0;
  // Open sessions first, then newest first.
  virtual std::vector<RegisterSession> sessions(const SessionQuery& q) = 0;
  // Counts the drawer: works out the expected cash and the variance in the
  // same transaction that closes the session.
  virtual idempotency::Keyed<ClosedSession> close_session(int64_t business_id, int64_t id, int64_t counted,
                                                          std::optional<int64_t> closed_by,
                                                          std::optional<int64_t> client_expected,
                                                          std::optional<int64_t> client_variance, int64_t now,
                                                          const std::optional<IdempotencyKey>& key,
                                                          const idempotency::AnswerOf<ClosedSession>& answer) = 0;
  // Records a movement in its session while the session is open.
  virtual idempotency::Keyed<MovementResult> add_movement(CashMovement m, const std::optional<IdempotencyKey>& key,
                                                          const idempotency::AnswerOf<MovementResult>& answer) = 0;
  // Oldest first.
  virtual std::vector<CashMovement> movements(int64_t business_id, int64_t session_id) = 0;
};

}  // namespace halvo_server
