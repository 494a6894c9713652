#pragma once
// HTTPS only, through libcurl; blocking, so callers run it off the main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace halvo_pos::update {

struct FetchOptions {
  std::string ca_file;    // empty: the system's trust store
  long timeout_ms = 10000;
};

Result<std::string> fetch_text(const std::string& url, const FetchOptions& options, std::size_t max_bytes = 1 << 20);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
};

// Writes the body to `path` (created, fsynced). `timeout_ms` bounds the
// connection and any stall, not the whole transfer.
Status download(const std::string& url, const std::string& path, const FetchOptions& options,
                const DownloadEvents& events);

}  // namespace halvo_pos::update
