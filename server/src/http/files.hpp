#pragma once
#include <filesystem>
#include <string>

#include "http/message.hpp"
#include "http/pool.hpp"

namespace halvo_server::http {

std::string content_type_for(const std::filesystem::path& p);
bool etag_matches(const std::string& if_none_match, const std::string& etag);

// A stored picture must not run script, even when opened as a page of this
// origin (an SVG can carry script).
inline constexpr const char* kImagePolicy = "default-src 'none'; style-src 'unsafe-inline'; sandbox";

// The client's production build, with the fallback to index.html for client
// routes.
Response serve_client(const std::string& client_dir, const std::string& page_policy, const Request& req);

// Pictures an operator puts in DATA_DIR/files or DATA_DIR/images, addressed
// by the terminal as files/... and images/... Reads on the workers.
void serve_data_file(const std::string& data_dir, WorkPool& workers, const Request& req, Respond respond);

}  // namespace halvo_server::http
