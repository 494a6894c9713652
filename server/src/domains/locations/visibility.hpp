#pragma once
#include <cstdint>

#include "domains/locations/store.hpp"
#include "http/router.hpp"

namespace halvo_server {

// A location of the caller's business that the caller works at: owners and
// admins everywhere, members where they are assigned.
bool location_visible(LocationStore& store, const http::Caller& who, int64_t location_id);

}  // namespace halvo_server
