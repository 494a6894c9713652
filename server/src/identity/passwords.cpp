/*
 * Hashes secrets with argon2id into libsodium's self-describing string form and checks a secret
 * against such a string.
 */
#include "identity/passwords.hpp"

#include <sodium.h>

#include <stdexcept>

namespace halvo_server {

std::string hash_secret(std::string_view secret, HashCost cost) {
  char out[crypto_pwhash_STRBYTES];
  unsigned long long ops = cost == HashCost::minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  // The minimal cost uses the smallest ops limit and 8192 bytes of memory.
  std::size_t mem = cost == HashCost::minimal ? 8192 : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str_alg(out, secret.data(), secret.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool verify_secret(std::string_view secret, const std::string& stored) {
  // An empty stored hash never verifies, and one too long for libsodium's string size is refused
  // before it is read.
  if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(stored.c_str(), secret.data(), secret.size()) == 0;
}

}  // namespace halvo_server
