#pragma once
#include <vector>

#include "domains/context.hpp"
#include "http/router.hpp"

namespace halvo_server {

std::vector<http::Route> image_routes(DomainContext& ctx);

}  // namespace halvo_server
