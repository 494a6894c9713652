/*
 * Answers a request on the private scheme with the decompressed asset its path resolves to, plus
 * response headers.
 */
#include "platform/scheme.hpp"

#include <glib.h>

namespace halvo_pos::platform::scheme {

Result<SchemeResponse> serve(const Context& context, const std::string& uri) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return fail("not found");
  // Any other host is refused with the same "not found" as a missing file.
  const bool ours = g_strcmp0(g_uri_get_host(parsed), "localhost") == 0;
  std::string path = "/";
  // The path is percent-decoded before lookup, so "/a%20b" finds "/a b"; if decoding fails the
  // path stays "/".
  if (char* decoded = g_uri_unescape_string(g_uri_get_path(parsed), nullptr)) {
    path = decoded;
    g_free(decoded);
  }
  g_uri_unref(parsed);
  const assets::Asset* asset = ours ? assets::lookup(context.assets, path) : nullptr;
  if (!asset) return fail("not found");
  TRY_LET(bytes, assets::decompress(*asset));

  SchemeResponse response;
  // The type comes from the matched asset's path, so a route served by the "/index.html" fallback
  // is HTML and gets the policy.
  response.content_type = assets::content_type(asset->path, bytes);
  response.body = std::move(bytes);
  if (response.content_type == "text/html") {
    response.headers.emplace_back("Content-Security-Policy", context.content_security_policy);
  }
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace halvo_pos::platform::scheme
