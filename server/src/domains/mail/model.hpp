#pragma once
#include <cstdint>
#include <string>

namespace halvo_server {

// One message waiting in (or gone from) the durable outbox.
struct OutgoingMail {
  int64_t id = 0;
  int64_t business_id = 0;
  int64_t receipt_id = 0;  // 0: none
  std::string recipient;
  std::string message;  // the whole RFC 5322 text, CRLF line ends
  std::string status = "queued";  // queued, sent, failed
  int attempts = 0;
  int64_t next_attempt_at = 0;  // unix milliseconds
  std::string last_error;
  int64_t created_at = 0;  // unix seconds
};

}  // namespace halvo_server
