/*
 * Decides each navigation of the window by origin. The own origin is always allowed, and a marked
 * sign-in page reached from an own page is let through and its origin remembered until the window
 * comes home. A token in the fragment of a returning URI is handed back separately, and the view
 * is sent to the bare home page. Every other target is blocked.
 */
#include "platform/navigation.hpp"

#include <glib.h>

namespace halvo_pos::platform::navigation {
namespace {

std::optional<std::string> query_param(const std::string& uri, const char* name) {
  // Nothing when the URI does not parse, has no query or lacks the parameter.
  GUri* u = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  if (const char* q = g_uri_get_query(u)) {
    if (GHashTable* params = g_uri_parse_params(q, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
      if (auto* v = static_cast<const char*>(g_hash_table_lookup(params, name))) out = v;
      g_hash_table_unref(params);
    }
  }
  g_uri_unref(u);
  return out;
}

// "#token=…" on a return to our origin: the sign-in hand-over.
std::optional<std::string> handed_over_token(const std::string& uri) {
  const auto hash = uri.find('#');
  if (hash == std::string::npos) return std::nullopt;
  // Parses the fragment as "&"-separated parameters, so "#a=1&token=xyz" yields "xyz".
  GHashTable* params = g_uri_parse_params(uri.c_str() + hash + 1, -1, "&", G_URI_PARAMS_NONE, nullptr);
  if (!params) return std::nullopt;
  std::optional<std::string> out;
  if (auto* v = static_cast<const char*>(g_hash_table_lookup(params, "token"))) out = v;
  g_hash_table_unref(params);
  return out;
}

Navigate allow() { return {Navigate::Kind::allow, {}}; }
Navigate block() { return {Navigate::Kind::block, {}}; }
Navigate go(std::string uri) { return {Navigate::Kind::redirect, std::move(uri)}; }

}  // namespace

std::string origin_of(const std::string& uri) {
  GUri* u = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return {};
  std::string out = std::string(g_uri_get_scheme(u)) + "://" + (g_uri_get_host(u) ? g_uri_get_host(u) : "");
  if (g_uri_get_port(u) > 0) out += ":" + std::to_string(g_uri_get_port(u));
  g_uri_unref(u);
  return out;
}

Policy::Decision Policy::decide(const std::string& shown, const std::string& target) {
  const std::string target_origin = origin_of(target);
  if (target_origin == origin_) {
    sign_in_origin_.clear();
    // Keep the token out of the history and the address: store it, then load the clean page.
    if (auto token = handed_over_token(target)) return {go(origin_ + "/"), std::move(token)};
    return {allow(), {}};
  }
  if (target == "about:blank") return {allow(), {}};
  const bool web = target.starts_with("http://") || target.starts_with("https://");
  // Only a web target carrying redirect=pos, left from an own page, starts a sign-in.
  if (web && is_own(shown) && query_param(target, "redirect") == "pos") {
    // Leaving for the chosen service's sign-in page: tell it where to come back to.
    if (!query_param(target, "return_to")) {
      char* back = g_uri_escape_string((origin_ + "/").c_str(), nullptr, FALSE);
      // Adds return_to with the escaped home URI, using "&" when a query already exists; that new
      // navigation comes back here with return_to set and is allowed.
      std::string next = target + (target.find('?') == std::string::npos ? "?" : "&") + "return_to=" + back;
      g_free(back);
      return {go(std::move(next)), {}};
    }
    sign_in_origin_ = target_origin;
    return {allow(), {}};
  }
  // Pages of the sign-in service stay reachable until the window returns to its own origin, which
  // clears this.
  if (web && !sign_in_origin_.empty() && target_origin == sign_in_origin_) return {allow(), {}};
  return {block(), {}};
}

}  // namespace halvo_pos::platform::navigation
