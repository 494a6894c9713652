#pragma once
// The shop's own terminal releases: GET /latest.json and GET /releases/<file>
// from the directory given by --releases-dir (as scripts/release.sh writes it).
// Tills take updates only over HTTPS, so a TLS proxy fronts this in production.
#include <string>
#include <vector>

#include "http/router.hpp"

namespace halvo_server {

std::vector<http::Route> release_routes(std::string releases_dir);

}  // namespace halvo_server
