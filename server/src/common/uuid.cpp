/*
 * Makes random version 4 UUIDs in lower-case hex and checks UUID text from clients, handing back
 * its lower-case form only when the dashes, the hex digits, the version digit and the variant
 * digit all fit.
 */
#include "common/uuid.hpp"

#include "common/hash.hpp"
#include "common/text.hpp"

namespace halvo_server {

std::string new_uuid() {
  static constexpr char kHex[] = "0123456789abcdef";
  auto bytes = random_bytes(16);
  // Sets the version nibble to 4 and the top two bits of byte 8 to 10 (the RFC 4122 variant); the
  // loop below then puts a dash before bytes 4, 6, 8 and 10.
  bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::optional<std::string> canonical_uuid(std::string_view text) {
  // Only the 36-character dashed form passes, and lower-casing first means the checks below
  // compare against one case.
  if (text.size() != 36) return std::nullopt;
  std::string out = to_lower(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? out[i] != '-' : hex_value(out[i]) < 0) return std::nullopt;
  }
  // The same forms the terminal recognises as a stored image.
  if (out[14] < '1' || out[14] > '5') return std::nullopt;
  if (out[19] != '8' && out[19] != '9' && out[19] != 'a' && out[19] != 'b') return std::nullopt;
  return out;
}

}  // namespace halvo_server
