/*
 * Serves the embedded client files: lookup maps a request path to a table entry, decompress
 * inflates its Brotli bytes to exactly the recorded size, and content_type names the resulting
 * bytes. The table is a span of Asset records searched linearly, and nothing is cached, so each
 * call decompresses again.
 */
#include "platform/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace halvo_pos::platform::assets {
namespace {

// Exact, case-sensitive match where the first entry wins; null means no entry has that path.
const Asset* find(std::span<const Asset> table, std::string_view path) {
  for (const auto& a : table) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

// False when the bytes are shorter than the prefix, so empty input never matches.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

const Asset* lookup(std::span<const Asset> table, std::string_view path) {
  // Only one trailing slash is dropped, and "/" itself is kept, so "/" tries "/", "/.html" and
  // "//index.html" before the fallback.
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path.front() != '/') return find(table, "/index.html");
  const std::string p(path);
  // For "/orders/" this tries "/orders", "/orders.html" and "/orders/index.html", then falls back
  // to "/index.html".
  for (const std::string& candidate : {p, p + ".html", p + "/index.html"}) {
    if (const Asset* a = find(table, candidate)) return a;
  }
  return find(table, "/index.html");
}

Result<std::vector<std::uint8_t>> decompress(const Asset& asset) {
  // The buffer is sized from the table, so a stream that inflates to any other length is reported
  // as corrupt.
  std::vector<std::uint8_t> out(asset.size);
  std::size_t decoded = out.size();
  if (BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &decoded, out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != asset.size) {
    return fail("corrupt embedded asset " + std::string(asset.path));
  }
  return out;
}

std::string content_type(std::string_view path, std::span<const std::uint8_t> bytes) {
  struct Kind {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Kind, 17> kByExtension = {{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/vnd.microsoft.icon"},
      {".webp", "image/webp"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      {".mp4", "video/mp4"},
      {".txt", "text/plain"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot counts only after the last slash: "/v1.2/app" has no extension, while "/img/Logo.PNG"
  // gives ".png" and so "image/png".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string ext = lower(path.substr(dot));
    for (const auto& k : kByExtension) {
      if (k.extension == ext) return std::string(k.type);
    }
  }
  // No telling extension: look at the content.
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(bytes, "\xff\xd8\xff")) return "image/jpeg";
  // In an MP4 the box type "ftyp" sits at bytes 4 to 7, after the box length.
  if (bytes.size() >= 12 && starts_with(bytes.subspan(4), "ftyp")) return "video/mp4";
  // Only the first 64 bytes are lowercased and leading whitespace is skipped, so " <!DOCTYPE
  // HTML>" still counts as HTML.
  const std::string head = lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 64)));
  const auto first = head.find_first_not_of(" \t\r\n");
  const std::string_view start = first == std::string::npos ? std::string_view() : std::string_view(head).substr(first);
  if (start.starts_with("<!doctype html") || start.starts_with("<html")) return "text/html";
  if (start.starts_with("<svg") || start.starts_with("<?xml")) return "image/svg+xml";
  if (start.starts_with("{") || start.starts_with("[")) return "application/json";
  return "application/octet-stream";
}

}  // namespace halvo_pos::platform::assets
