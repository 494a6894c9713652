#pragma once
// The service half of safe retries, for every route that creates something
// (orders now; charges, refunds and cash movements later). A route reads the
// key with key_of, hands it to its store, which looks it up and records the
// answer in the same transaction as the write, and turns a key already seen
// into an answer with replay.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "common/error.hpp"
#include "domains/idempotency/model.hpp"
#include "domains/idempotency/store.hpp"
#include "http/message.hpp"

namespace halvo_server::idempotency {

inline constexpr const char* kHeader = "idempotency-key";

// The request's key, or nullopt without the header; a malformed key is a 400.
Expected<std::optional<IdempotencyKey>> key_of(const http::Request& req, int64_t business_id);
// The same with the body the route has already parsed.
Expected<std::optional<IdempotencyKey>> key_of(const http::Request& req, int64_t business_id,
                                               const nlohmann::json& body);

// The stored answer again (marked as a replay), or a 422 when the key came
// with a different request.
http::Response replay(const SeenKey& seen);

// A keyed write refused because of what a racing twin with the same key did
// (the order it paid, the lines it moved) answers as that twin did: on a
// refusal, the key is looked up again and its answer replayed if it is there.
http::Result settle(IdempotencyStore& keys, const std::optional<IdempotencyKey>& key, http::Result r);

// A store's answer to a keyed write: the new record, or the earlier answer.
template <class T>
using Keyed = std::variant<T, SeenKey>;

// How a store turns what it wrote into the answer it keeps with the key.
template <class T>
using AnswerOf = std::function<StoredAnswer(const T&)>;

}  // namespace halvo_server::idempotency
