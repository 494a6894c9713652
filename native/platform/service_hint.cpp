#include "platform/service_hint.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace halvo_pos::platform::service_hint {
namespace {

std::string lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 valid input for std::tolower; the argument is
  // a copy, so the caller's string is untouched.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool listed(std::string_view list, std::string_view origin) {
  while (!list.empty()) {
    const auto start = list.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    list.remove_prefix(start);
    // find gives npos for the last entry; min clamps it to the size, so substr and remove_prefix
    // take the rest.
    const auto end = std::min(list.find(' '), list.size());
    if (lower(std::string(list.substr(0, end))) == origin) return true;
    list.remove_prefix(end);
  }
  return false;
}

}  // namespace

std::optional<std::string> origin(std::string_view value, std::string_view extra_origins) {
  const std::string text(value);
  // Empty values and values longer than 2048 bytes are refused before any parsing.
  if (text.empty() || text.size() > 2048) return std::nullopt;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  const std::string scheme = lower(g_uri_get_scheme(uri));
  const char* host = g_uri_get_host(uri);
  const std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
  const bool bare = (scheme == "http" || scheme == "https") && host && *host && !g_uri_get_userinfo(uri) &&
                    (path.empty() || path == "/") && !g_uri_get_query(uri) && !g_uri_get_fragment(uri);
  std::string out;
  bool loopback = false;
  if (bare) {
    const std::string h = lower(host);
    loopback = scheme == "http" && (h == "127.0.0.1" || h == "localhost");
    // A host holding ':' is an IPv6 literal, which the parser returns without brackets, so they
    // are put back: "[::1]".
    out = scheme + "://" + (h.contains(':') ? "[" + h + "]" : h);
    // g_uri_get_port gives -1 when no port was written, so only an explicit port is appended, as
    // in ":8080".
    if (g_uri_get_port(uri) > 0) out += ":" + std::to_string(g_uri_get_port(uri));
  }
  g_uri_unref(uri);
  if (!bare) return std::nullopt;
  // Only characters an origin can hold: the value ends up inside a script.
  if (!std::ranges::all_of(out, [](unsigned char c) { return std::isalnum(c) || std::string_view(":/.-[]").contains(c); })) {
    return std::nullopt;
  }
  if (scheme == "https" || loopback || listed(extra_origins, out)) return out;
  return std::nullopt;
}

std::string script_value(const std::optional<std::string>& origin) {
  // The character check in origin admits no quote or backslash, so the origin is quoted without
  // escaping.
  return origin ? "\"" + *origin + "\"" : "null";
}

}  // namespace halvo_pos::platform::service_hint
