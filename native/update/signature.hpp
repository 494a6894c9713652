#pragma once
// Detached Ed25519 signatures in the two-line key and four-line signature
// text format: an "untrusted comment:" line, then Base64 of a 2-byte algorithm
// tag, the 8-byte key id and the key or signature; a signature file adds a
// "trusted comment:" line and a global signature over the signature and that
// comment. "Ed" signs the file itself, "ED" its BLAKE2b-512 hash.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace halvo_pos::update {

struct PublicKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// `setting` is the Base64 of the whole two-line public key file.
Result<PublicKey> read_public_key(std::string_view setting);

// `signature` is the Base64 of the whole signature file, as a manifest carries it.
Status verify_file(const PublicKey& key, const std::string& path, std::string_view signature);

}  // namespace halvo_pos::update
