#pragma once
// The client's files, compiled into the program Brotli-compressed, and how a
// request path finds one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace halvo_pos::platform::assets {

struct Asset {
  std::string_view path;  // absolute, e.g. "/assets/index-1a2b3c.js"
  const std::uint8_t* compressed;
  std::size_t compressed_size;
  std::size_t size;  // after decompression
};

// The table generated from the client build at compile time.
std::span<const Asset> embedded();

// Finds what a request path serves: the path without one trailing "/", then
// with ".html", then with "/index.html", and finally the entry page, so that
// every client route loads the application.
const Asset* lookup(std::span<const Asset> table, std::string_view path);

Result<std::vector<std::uint8_t>> decompress(const Asset& asset);

// Content type from the file's extension, or from its first bytes when the
// extension says nothing.
std::string content_type(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace halvo_pos::platform::assets
