#pragma once
#include <expected>
#include <string>

namespace halvo_pos {

// Value or one plain English error message; the only error form in the host.
template <typename T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

}  // namespace halvo_pos
