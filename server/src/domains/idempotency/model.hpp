#pragma once
#include <cstdint>
#include <string>

namespace halvo_server {

// A client's key for one create: the same key must always mean the same
// request, so a retry after a lost answer creates nothing new.
struct IdempotencyKey {
  int64_t business_id = 0;
  std::string key;
  std::string request_hash;  // of method, path and body
};

// The answer first given for a key, replayed byte for byte.
struct StoredAnswer {
  int status = 0;
  std::string body;
};

// What a store found under a key it had already seen.
struct SeenKey {
  bool same_request = false;
  StoredAnswer answer;
};

}  // namespace halvo_server
