#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "domains/images/model.hpp"

namespace halvo_server {

class ImageStore {
 public:
  virtual ~ImageStore() = default;
  virtual StoredImage save_image(StoredImage image) = 0;
  // Saves only while the business's images stay within quota_bytes in all
  // (checked and written in one transaction); nullopt when they would not.
  virtual std::optional<StoredImage> save_image_within(StoredImage image, int64_t quota_bytes) = 0;
  virtual int64_t bytes_used(int64_t business_id) = 0;
  // Any business's image: their ids are unguessable and shown to anyone.
  virtual std::optional<StoredImage> image(const std::string& id) = 0;
};

}  // namespace halvo_server
