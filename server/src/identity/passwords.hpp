#pragma once
#include <string>
#include <string_view>

namespace halvo_server {

enum class HashCost { interactive, minimal };

// argon2id in libsodium's self-describing string form. Slow by design: call
// from the hashing pool, never from a network thread.
std::string hash_secret(std::string_view secret, HashCost cost);
bool verify_secret(std::string_view secret, const std::string& stored);

}  // namespace halvo_server
