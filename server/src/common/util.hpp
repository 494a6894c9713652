#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace halvo_server {

std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// Percent-decoding; '+' becomes a space only in form bodies and queries.
std::string url_decode(std::string_view text, bool plus_is_space = true);
std::string url_encode(std::string_view text);
// Parses a=b&c=d (query strings and form bodies). Later duplicates lose.
std::map<std::string, std::string> parse_form(std::string_view text);

std::string html_escape(std::string_view text);
std::string random_bytes(std::size_t n);
// Lower-case hex SHA-256, for keeping secrets only as fingerprints.
std::string sha256_hex(std::string_view data);

int64_t now_seconds();
int64_t now_millis();
std::string iso_time(int64_t unix_seconds);
// "2026-05-01T09:30:00Z", with optional fractions of a second (dropped) and a
// "+02:00" offset in place of Z; nullopt for anything else.
std::optional<int64_t> parse_iso_time(std::string_view text);

// A random (version 4) UUID in lower case.
std::string new_uuid();
// The lower-case form of a UUID written canonically (8-4-4-4-12 hex digits,
// version 1 to 5, RFC 4122 variant) in any letter case; nullopt otherwise.
std::optional<std::string> canonical_uuid(std::string_view text);

std::string trim(std::string_view s);
std::string to_lower(std::string_view s);

}  // namespace halvo_server
