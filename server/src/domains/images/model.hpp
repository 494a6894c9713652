#pragma once
#include <cstdint>
#include <string>

namespace halvo_server {

// A picture uploaded for products. Its id never gets other content, so
// answers for it can be cached for good.
struct StoredImage {
  std::string id;  // lower-case random UUID, given by the store
  int64_t business_id = 0;
  std::string content_type;
  std::string bytes;
  int64_t created_at = 0;
};

}  // namespace halvo_server
