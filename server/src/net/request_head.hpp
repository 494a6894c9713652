#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "http/handler.hpp"
#include "net/asio.hpp"

namespace halvo_server {

inline constexpr std::size_t kHeaderLimit = 16 * 1024;
inline constexpr std::size_t kTargetLimit = 8 * 1024;
inline constexpr std::size_t kMaxFields = 100;

using BeastRequest = beast_http::request<beast_http::string_body>;

// The service's view of a parsed request head (the body is left out).
http::Request to_request(const BeastRequest& req, const std::string& peer);

// What a request head that cannot be served gets, instead of a silent close:
// a status and message, or nothing when the client is simply gone.
std::optional<std::pair<int, std::string>> head_fault(beast::error_code ec, bool request_line_read);

// Why a complete head is refused before its body is read, if it is.
std::optional<std::pair<int, std::string>> head_refusal(const BeastRequest& head);

}  // namespace halvo_server
