/*
 * Turns an Idempotency-Key header into a key that carries a SHA-256 hash of the method, path and
 * body, and turns what a store found under a seen key into a response. Routes call key_of before
 * writing, pass the key to their store, and run the result through settle, which asks the store
 * again only for a refused write and then replays what a racing twin with the same key recorded.
 */
#include "domains/idempotency/service.hpp"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "common/hash.hpp"
#include "http/json.hpp"

namespace halvo_server::idempotency {

namespace {

// Hex of the SHA-256 digest made with OpenSSL's one-shot EVP_Digest, which fills len with the
// digest size: 32 bytes, giving 64 characters.
std::string sha256_hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 15]);
  }
  return out;
}

}  // namespace

namespace {

Expected<std::optional<IdempotencyKey>> key_from(const http::Request& req, int64_t business_id,
                                                 const nlohmann::json* body) {
  auto it = req.headers.find(kHeader);
  // No header means no key, and the write goes ahead unkeyed.
  if (it == req.headers.end()) return std::optional<IdempotencyKey>();
  const std::string& key = it->second;
  bool ok = !key.empty() && key.size() <= 200;
  // Every byte must be printable ASCII above space, so spaces, tabs and non-ASCII bytes are
  // refused.
  for (unsigned char ch : key) ok = ok && ch > 0x20 && ch < 0x7f;
  if (!ok) return fail(Fault::bad_request, "Idempotency-Key must be 1 to 200 visible ASCII characters.");
  // The same JSON written with other spacing or key order is the same request.
  std::string canonical;
  if (body) {
    canonical = body->dump();
  } else {
    auto j = nlohmann::json::parse(req.body, nullptr, false);
    // A body that is not JSON is hashed as it was sent.
    canonical = j.is_discarded() ? req.body : j.dump();
  }
  // The method, a space, the path, a newline and the body are hashed together, so the same body
  // sent to another route gives a different hash.
  return std::optional(IdempotencyKey{business_id, key, sha256_hex(req.method + ' ' + req.path + '\n' + canonical)});
}

}  // namespace

Expected<std::optional<IdempotencyKey>> key_of(const http::Request& req, int64_t business_id) {
  return key_from(req, business_id, nullptr);
}

Expected<std::optional<IdempotencyKey>> key_of(const http::Request& req, int64_t business_id,
                                               const nlohmann::json& body) {
  return key_from(req, business_id, &body);
}

http::Result settle(IdempotencyStore& keys, const std::optional<IdempotencyKey>& key, http::Result r) {
  // Successful and unkeyed results pass straight through. A refused keyed write whose twin has
  // since stored its answer gives that answer instead, and with nothing stored the refusal stands.
  bool refused = !r || r->status >= 400;
  if (!refused || !key) return r;
  if (auto seen = keys.seen(*key)) return replay(*seen);
  return r;
}

http::Response replay(const SeenKey& seen) {
  // The key matched but its request hash did not, so nothing is replayed.
  if (!seen.same_request)
    return http::error_response(422, "This Idempotency-Key was already used for a different request.");
  http::Response r;
  r.status = seen.answer.status;
  r.body = seen.answer.body;
  // Replays are marked and kept out of caches.
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Idempotent-Replayed", "true");
  return r;
}

}  // namespace halvo_server::idempotency
