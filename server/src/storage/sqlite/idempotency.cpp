/*
 * Looks up and records idempotency keys per business on the caller's connection. seen_key reports
 * whether the stored request hash matches this request, along with the stored status and body;
 * remember_key inserts the key with its answer and the current time.
 */
#include "storage/sqlite/idempotency.hpp"

#include "common/time.hpp"

namespace halvo_server::sqlite {

std::optional<SeenKey> seen_key(Conn& w, const IdempotencyKey& key) {
  auto s = w.q("SELECT request_hash, status, body FROM idempotency_keys WHERE business_id = ? AND key = ?");
  s.binds({key.business_id, key.key});
  if (!s.step()) return std::nullopt;
  return SeenKey{s.t(0) == key.request_hash, StoredAnswer{static_cast<int>(s.i(1)), s.t(2)}};
}

void remember_key(Conn& w, const IdempotencyKey& key, const StoredAnswer& answer) {
  w.q("INSERT INTO idempotency_keys (business_id, key, request_hash, status, body, created_at) VALUES (?,?,?,?,?,?)")
      .binds({key.business_id, key.key, key.request_hash, int64_t{answer.status}, answer.body, now_seconds()})
      .run();
}

}  // namespace halvo_server::sqlite
