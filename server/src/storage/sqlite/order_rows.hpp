#pragma once
// Order rows as other stores of the same database touch them (a charge
// marks its order paid in its own transaction).
#include <cstdint>
#include <string>

#include "storage/sqlite/connection.hpp"

namespace halvo_server::sqlite {

// Moves an order's search entry from one status to another; the caller holds
// the writer inside a transaction.
void reindex_order_status(Conn& w, int64_t business_id, int64_t id, const std::string& old_status,
                          const std::string& new_status);

}  // namespace halvo_server::sqlite
