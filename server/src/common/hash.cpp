/*
 * Fingerprints data as lower-case hex SHA-256 through OpenSSL and draws random bytes from
 * libsodium.
 */
#include "common/hash.hpp"

#include <openssl/sha.h>
#include <sodium.h>

namespace halvo_server {

std::string sha256_hex(std::string_view data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : md) {
    // Each byte gives two digits, high nibble first: 32 digest bytes make 64 characters.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

}  // namespace halvo_server
