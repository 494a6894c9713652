/*
 * Issues and checks three-part HMAC-SHA256 tokens and loads the key they are signed with. sign
 * turns the claims into JSON, joins the fixed base64url header and the encoded payload with a dot,
 * and appends the base64url MAC of that joined text. verify splits a token at its two dots,
 * recomputes the MAC over the first two parts, and parses the claims only after a constant-time
 * match. load_or_create_secret supplies the key, reading an existing file or writing a new random
 * one.
 */
#include "identity/tokens.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/base64.hpp"
#include "common/hash.hpp"

namespace halvo_server {

namespace {
// Encoded once on first use and reused, so every issued token starts with exactly the same first
// part, which verify compares literally.
const std::string& header_part() {
  static const std::string h = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  return h;
}
}  // namespace

std::string TokenSigner::mac(std::string_view data) const {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The length comes back through len, 32 bytes for SHA-256; the raw bytes are returned, not hex.
  HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len);
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string TokenSigner::sign(const TokenClaims& c) const {
  nlohmann::json payload = {{"sub", std::to_string(c.user_id)},
                            {"bid", c.business_id},
                            {"role", c.role},
                            {"iat", c.issued_at},
                            {"exp", c.expires_at}};
  // jti is written only when set, so a token without it decodes with an empty id.
  if (!c.id.empty()) payload["jti"] = c.id;
  std::string signing_input = header_part() + "." + base64url_encode(payload.dump());
  return signing_input + "." + base64url_encode(mac(signing_input));
}

std::optional<TokenClaims> TokenSigner::verify(std::string_view token, int64_t now) const {
  // Oversized input is refused before any decoding or hashing.
  if (token.size() > 4096) return std::nullopt;
  auto d1 = token.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  auto d2 = token.find('.', d1 + 1);
  // Exactly two dots are required: a.b.c.d is refused here, as is a.b.
  if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos) return std::nullopt;
  auto signing_input = token.substr(0, d2);
  auto sig = base64url_decode(token.substr(d2 + 1));
  if (!sig) return std::nullopt;
  std::string expected = mac(signing_input);
  // Sizes are compared first because CRYPTO_memcmp needs equal lengths; the MAC is checked before
  // any JSON parsing, so unsigned input is never parsed.
  if (sig->size() != expected.size() || CRYPTO_memcmp(sig->data(), expected.data(), expected.size()) != 0)
    return std::nullopt;
  // The signature covers the header, but only ever accept the one we issue.
  if (token.substr(0, d1) != header_part()) return std::nullopt;
  auto payload = base64url_decode(token.substr(d1 + 1, d2 - d1 - 1));
  if (!payload) return std::nullopt;
  // Parsing without exceptions yields a discarded value on bad JSON, which the object test then
  // refuses.
  auto j = nlohmann::json::parse(*payload, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  try {
    TokenClaims c;
    // sub is stored as a decimal string; stoll throws on non-digits, and the catch below turns
    // that, or any missing or mistyped field, into a refusal.
    c.user_id = std::stoll(j.at("sub").get<std::string>());
    c.business_id = j.at("bid").get<int64_t>();
    c.role = j.at("role").get<std::string>();
    c.issued_at = j.at("iat").get<int64_t>();
    c.expires_at = j.at("exp").get<int64_t>();
    if (j.contains("jti") && j["jti"].is_string()) c.id = j["jti"].get<std::string>();
    // A token is dead from its exp second on: with exp 1000 and now 1000 it fails.
    if (c.expires_at <= now || c.user_id <= 0 || c.business_id <= 0) return std::nullopt;
    return c;
  } catch (...) {
    return std::nullopt;
  }
}

std::string load_or_create_secret(const std::string& data_dir) {
  std::string path = data_dir + "/token-secret";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    // A file under 32 bytes stops startup instead of being used or replaced.
    if (out.size() < 32) throw std::runtime_error(path + " is too short; delete it to generate a new one");
    return out;
  }
  // 48 random bytes become 64 base64url characters, and that text itself is the key.
  std::string secret = base64url_encode(random_bytes(48));
  std::string tmp = path + ".tmp";
  fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + tmp);
  ::fchmod(fd, 0600);
  // The key goes to a temporary file and is flushed before the rename, so the final name only ever
  // holds a complete key.
  bool ok = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot write " + path);
  return secret;
}

}  // namespace halvo_server
