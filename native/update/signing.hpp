#pragma once
// The release side of signature.hpp: key pairs and detached signatures in
// the same text formats. The secret key file is ours: an "untrusted comment:"
// line, then Base64 of "Ed", the key id and the 64-byte Ed25519 secret key.
#include <string>

#include "util/result.hpp"

namespace halvo_pos::update {

struct KeyFiles {
  std::string secret;      // the secret key file's text
  std::string public_key;  // the public key file's text
};

KeyFiles generate_keys();

// The public key setting: Base64 of the public key file's text.
std::string public_key_setting(const std::string& public_key_file);

// The signature file's text for `path`; `prehashed` signs its BLAKE2b-512 hash.
Result<std::string> sign_file(const std::string& secret_key_file, const std::string& path, bool prehashed,
                              const std::string& trusted_comment);

// Base64 (standard alphabet) of any text, as a manifest carries a signature.
std::string to_base64(const std::string& bytes);

}  // namespace halvo_pos::update
