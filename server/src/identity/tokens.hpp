#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


namespace halvo_server {

struct TokenClaims {
  int64_t user_id = 0;
  int64_t business_id = 0;
  std::string role;  // owner, admin, member
  int64_t issued_at = 0;
  int64_t expires_at = 0;
  std::string id;  // random, so two sign-ins in the same second differ
};

// HS256-signed three-part tokens.
class TokenSigner {
 public:
  explicit TokenSigner(std::string secret) : secret_(std::move(secret)) {}
  std::string sign(const TokenClaims& claims) const;
  // Checks form, algorithm, signature (constant time) and expiry.
  std::optional<TokenClaims> verify(std::string_view token, int64_t now) const;

 private:
  std::string mac(std::string_view data) const;
  std::string secret_;
};

// Reads the secret from DIR/token-secret, creating it (mode 0600) when absent.
// Throws on failure.
std::string load_or_create_secret(const std::string& data_dir);

}  // namespace halvo_server
