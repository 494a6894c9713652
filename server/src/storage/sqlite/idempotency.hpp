#pragma once
#include <optional>

#include "domains/idempotency/model.hpp"
#include "storage/sqlite/connection.hpp"

namespace halvo_server::sqlite {

// Used by stores inside their own write transaction, so the key and the
// record it created are committed together or not at all. The single writer
// connection orders racing requests: the second finds the first's key.
std::optional<SeenKey> seen_key(Conn& w, const IdempotencyKey& key);
void remember_key(Conn& w, const IdempotencyKey& key, const StoredAnswer& answer);

}  // namespace halvo_server::sqlite
