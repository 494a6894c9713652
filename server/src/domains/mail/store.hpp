#pragma once
#include <optional>
#include <vector>

#include "domains/mail/model.hpp"

namespace halvo_server {

class MailStore {
 public:
  virtual ~MailStore() = default;
  virtual OutgoingMail enqueue(OutgoingMail m) = 0;
  // Queued mail due at or before now_ms, oldest first.
  virtual std::vector<OutgoingMail> due(int64_t now_ms, int limit) = 0;
  // When the next queued mail falls due, if any is queued.
  virtual std::optional<int64_t> next_due() = 0;
  virtual void mark_sent(int64_t id) = 0;
  virtual void mark_retry(int64_t id, int attempts, int64_t next_attempt_at, const std::string& error) = 0;
  virtual void mark_failed(int64_t id, int attempts, const std::string& error) = 0;
  virtual std::optional<OutgoingMail> mail(int64_t business_id, int64_t id) = 0;
};

}  // namespace halvo_server
