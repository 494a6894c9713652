#pragma once
#include <cstdint>
#include <optional>

#include "domains/locations/store.hpp"
#include "http/router.hpp"

namespace halvo_server {

// A location of the caller's business that the caller works at: owners and
// admins everywhere, members where they are assigned.
bool location_visible(LocationStore& store, const http::Caller& who, int64_t location_id);

// The caller's rights at a location (all for owners and admins); nullopt
// when a member is not assigned there; not_found when the business has no
// such location.
Expected<std::optional<http::LocationRights>> rights_at(LocationStore& store, const http::Caller& who, int64_t location_id);

// Whether the caller holds the right at the location.
bool has_right(LocationStore& store, const http::Caller& who, int64_t location_id, http::Right right);

}  // namespace halvo_server
