/*
 * Parses the Base64 public key setting into an 8-byte key id and a 32-byte key, and checks a
 * downloaded package against a Base64 signature file. Each input is decoded, split into trimmed
 * non-blank lines, and its inner Base64 lines are decoded into fixed-size fields. verify_file
 * matches the key id, then reads the package whole or through a streaming BLAKE2b-512 hash,
 * depending on the tag. It verifies the detached signature, then the global signature over that
 * signature plus the trusted comment. Both entry points call init first, and init runs sodium_init
 * once.
 */
#include "update/signature.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace halvo_pos::update {
namespace {

// Strips trailing CR, LF, space and tab, but only leading space and tab.
std::string trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return std::string(s);
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  // Sized for the largest possible decoded length: every 4 Base64 characters give at most 3 bytes,
  // plus 3 spare. For example, 56 characters give room for 45 bytes.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  // Spaces, CR, LF and tab in the input are skipped, so wrapped text still decodes. Any decode
  // error gives nullopt.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n\t", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Splits on '\n', trims each piece and drops blank ones, so the line counts checked by callers
// ignore empty lines and CRLF endings.
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = trim(text.substr(0, nl));
    if (!line.empty()) out.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool init() {
  // The function-local static calls sodium_init on first use only, and later calls return the
  // cached result.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view setting) {
  if (!init()) return fail("The signature library cannot start");
  const auto file = base64(trim(setting));
  if (!file) return fail("The update public key is not Base64");
  const auto parts = lines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  // The key file must be exactly the comment line and the key line.
  if (parts.size() != 2 || !starts_with(parts[0], "untrusted comment:")) return fail("The update public key is malformed");
  const auto raw = base64(parts[1]);
  // The key line decodes to 42 bytes: the "Ed" tag (2), the key id (8) and the Ed25519 public key
  // (32). The id sits at offset 2 and the key at offset 10.
  if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return fail("The update public key is not an Ed25519 key");
  }
  PublicKey key;
  std::memcpy(key.id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Status verify_file(const PublicKey& key, const std::string& path, std::string_view signature) {
  if (!init()) return fail("The signature library cannot start");
  const auto file = base64(trim(signature));
  if (!file) return fail("The update signature is not Base64");
  const auto parts = lines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  // The four lines are: untrusted comment, signature, trusted comment and global signature. The
  // trusted prefix is matched with its trailing space, so the later substr removes exactly that
  // prefix.
  if (parts.size() != 4 || !starts_with(parts[0], "untrusted comment:") || !starts_with(parts[2], "trusted comment: ")) {
    return fail("The update signature is malformed");
  }
  const auto sig = base64(parts[1]);
  const auto global = base64(parts[3]);
  // The signature line decodes to 74 bytes: the tag, the 8-byte key id and the 64-byte signature.
  // The global line is a bare 64-byte signature.
  if (!sig || sig->size() != 2 + 8 + 64 || !global || global->size() != 64) return fail("The update signature is malformed");
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  if (!prehashed && !((*sig)[0] == 'E' && (*sig)[1] == 'd')) return fail("The update signature uses an unknown algorithm");
  // The id is compared before the package is opened, so a package signed by another key fails
  // early with its own message.
  if (std::memcmp(sig->data() + 2, key.id.data(), 8) != 0) return fail("The update is signed with a different key");
  const std::uint8_t* detached = sig->data() + 10;

  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("The update package cannot be read");
  std::vector<std::uint8_t> message;
  std::vector<char> chunk(1 << 16);
  if (prehashed) {
    crypto_generichash_state state;
    // Unkeyed BLAKE2b-512, which matches the hash sign_file computes over the whole package.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    // A short final read fails but still reports its bytes through gcount, so the body runs once
    // more for them. The loop stops when a read returns nothing.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(chunk.data()),
                                static_cast<unsigned long long>(in.gcount()));
    }
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
  } else {
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      // In the unhashed mode the whole package is held in memory.
      message.insert(message.end(), chunk.data(), chunk.data() + in.gcount());
    }
  }
  // Only bad() is checked, because reaching end of file sets failbit, which is expected here.
  if (in.bad()) return fail("The update package cannot be read");
  if (crypto_sign_verify_detached(detached, message.data(), message.size(), key.key.data()) != 0) {
    return fail("The update package's signature does not verify");
  }
  // The trusted comment is signed together with the signature.
  std::vector<std::uint8_t> signed_comment(detached, detached + 64);
  // The global message is the 64 detached signature bytes followed by the comment text without its
  // prefix, the same layout sign_file signs.
  const std::string comment = parts[2].substr(std::strlen("trusted comment: "));
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0) {
    return fail("The update signature's trusted comment does not verify");
  }
  // Success only when both the package signature and the trusted comment signature verify.
  return {};
}

}  // namespace halvo_pos::update
