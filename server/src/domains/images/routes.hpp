#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "domains/context.hpp"
#include "http/router.hpp"

namespace halvo_server {

// What the images routes are given: only the stores and helpers they use.
struct ImagesContext {
  struct Uses {
    ImageStore* images;
  } stores;
  std::string public_url;
};

// quota_bytes: what one business may keep in pictures in all.
std::vector<http::Route> image_routes(ImagesContext& ctx, int64_t quota_bytes);

// The checks an upload can pass or fail on its head alone (type, declared
// size against the business's quota), made before its body is read.
std::optional<http::Response> upload_precheck(ImagesContext& ctx, int64_t quota_bytes, const http::Caller& who,
                                              const http::Request& head);

}  // namespace halvo_server
