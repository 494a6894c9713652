#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace halvo_server {

// Lower-case hex SHA-256, for keeping secrets only as fingerprints.
std::string sha256_hex(std::string_view data);
// n bytes from the system's secure random source.
std::string random_bytes(std::size_t n);

}  // namespace halvo_server
