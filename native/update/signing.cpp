/*
 * Produces release key files and signature files in the text format that signature.cpp reads.
 * generate_keys makes an Ed25519 pair and a random 8-byte id, and prefixes both keys with "Ed" and
 * the id. It writes each key as a comment line followed by a Base64 line. sign_file decodes the
 * secret file in the same layout and signs the package, or its BLAKE2b-512 hash. It then signs
 * that signature joined with the trusted comment. Each public function calls sodium_init itself,
 * and the secret key bytes are zeroed after use.
 */
#include "update/signing.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace halvo_pos::update {
namespace {

std::string hex(const std::uint8_t* bytes, std::size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Bytes are written from last to first, so id bytes 01 02 … 08 print as "0807060504030201".
  for (std::size_t i = n; i-- > 0;) {  // the id reads as a little-endian number
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string b64(const std::uint8_t* bytes, std::size_t n) {
  // The encoded length includes a terminating NUL. Resizing to strlen drops it, so the string
  // holds only Base64 characters.
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace

std::string to_base64(const std::string& bytes) {
  // The result is ignored here, and sodium_init may be called repeatedly.
  [[maybe_unused]] const int ready = sodium_init();
  return b64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

KeyFiles generate_keys() {
  [[maybe_unused]] const int ready = sodium_init();
  // The libsodium secret key is 64 bytes (seed plus public key), so the decoded secret line is 2 +
  // 8 + 64 = 74 bytes.
  std::uint8_t pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], id[8];
  crypto_sign_keypair(pk, sk);
  randombytes_buf(id, sizeof id);
  std::vector<std::uint8_t> pub{'E', 'd'}, sec{'E', 'd'};
  pub.insert(pub.end(), id, id + 8);
  pub.insert(pub.end(), pk, pk + sizeof pk);
  sec.insert(sec.end(), id, id + 8);
  sec.insert(sec.end(), sk, sk + sizeof sk);
  // The raw secret key is wiped once it has been copied into sec, and sec is wiped after it has
  // been encoded.
  sodium_memzero(sk, sizeof sk);
  KeyFiles out{"untrusted comment: halvo-pos release secret key " + hex(id, 8) + "\n" + b64(sec.data(), sec.size()) + "\n",
               "untrusted comment: minisign public key " + hex(id, 8) + "\n" + b64(pub.data(), pub.size()) + "\n"};
  sodium_memzero(sec.data(), sec.size());
  return out;
}

std::string public_key_setting(const std::string& public_key_file) { return to_base64(public_key_file); }

Result<std::string> sign_file(const std::string& secret_key_file, const std::string& path, bool prehashed,
                              const std::string& trusted_comment) {
  if (sodium_init() < 0) return fail("The signature library cannot start");
  // Skips the comment line; everything after the first newline is taken as the Base64 key line.
  const auto nl = secret_key_file.find('\n');
  if (nl == std::string::npos) return fail("The secret key file is malformed");
  std::string line = secret_key_file.substr(nl + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Decoded bytes never outnumber the Base64 characters, so line.size() is always enough room.
  std::vector<std::uint8_t> sec(line.size());
  std::size_t len = 0;
  if (sodium_base642bin(sec.data(), sec.size(), line.data(), line.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len != 2 + 8 + crypto_sign_SECRETKEYBYTES || sec[0] != 'E' || sec[1] != 'd') {
    return fail("The secret key file is malformed");
  }
  const std::uint8_t* id = sec.data() + 2;
  const std::uint8_t* sk = sec.data() + 10;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("Cannot read " + path);
  // In both modes the whole package is read into memory before signing.
  std::vector<std::uint8_t> message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (prehashed) {
    std::vector<std::uint8_t> hash(crypto_generichash_BYTES_MAX);
    crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
    // In prehashed mode the signature covers the 64-byte BLAKE2b-512 hash instead of the file.
    message = std::move(hash);
  }
  // The tag is "ED" for a hashed package and "Ed" for the file itself; verify_file picks its
  // reading mode from this tag.
  std::vector<std::uint8_t> sig{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
  sig.insert(sig.end(), id, id + 8);
  std::uint8_t detached[crypto_sign_BYTES];
  crypto_sign_detached(detached, nullptr, message.data(), message.size(), sk);
  sig.insert(sig.end(), detached, detached + sizeof detached);
  // The global signature covers the detached signature followed by the trusted comment, so
  // changing the comment invalidates it.
  std::vector<std::uint8_t> global_message(detached, detached + sizeof detached);
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  std::uint8_t global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, global_message.data(), global_message.size(), sk);
  sodium_memzero(sec.data(), sec.size());
  // The trusted comment is inserted verbatim between the signature line and the global signature
  // line.
  return "untrusted comment: signature from halvo-pos release key\n" + b64(sig.data(), sig.size()) +
         "\ntrusted comment: " + trusted_comment + "\n" + b64(global, sizeof global) + "\n";
}

}  // namespace halvo_pos::update
