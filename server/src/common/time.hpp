#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvo_server {

int64_t now_seconds();
int64_t now_millis();
std::string iso_time(int64_t unix_seconds);
// "2026-05-01T09:30:00Z", with optional fractions of a second (dropped) and a
// "+02:00" offset in place of Z; nullopt for anything else.
std::optional<int64_t> parse_iso_time(std::string_view text);

}  // namespace halvo_server
