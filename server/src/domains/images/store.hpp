#pragma once
#include <optional>
#include <string>

#include "domains/images/model.hpp"

namespace halvo_server {

class ImageStore {
 public:
  virtual ~ImageStore() = default;
  virtual StoredImage save_image(StoredImage image) = 0;
  // Any business's image: their ids are unguessable and shown to anyone.
  virtual std::optional<StoredImage> image(const std::string& id) = 0;
};

}  // namespace halvo_server
