/*
 * Puts each request through host and origin checks before the router. admit runs on the head
 * before the body is read; handle answers CORS preflights, refuses foreign origins on API paths,
 * then dispatches to the router and, for unmatched paths outside the API, to the fallback. Every
 * answer passes through with_origin, which adds the CORS headers for an allowed origin and always
 * adds Vary: Origin. An origin is allowed when configured, or when it is this request's own Host
 * under http or https.
 */
#include "http/app.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "common/text.hpp"

namespace halvo_server::http {

namespace {

// A page served by this service under whatever address the browser used
// (its own LAN address, say) is not a foreign origin.
bool same_origin(const Request& req, const std::string& origin) {
  std::string host = req.header("host");
  return !host.empty() && (origin == "http://" + host || origin == "https://" + host);
}

// Every answer to an allowed origin names it, and only it.
Respond with_origin(const std::string& origin, bool allowed, Respond respond_raw) {
  return [respond_raw = std::move(respond_raw), allowed, origin](Response r) {
    if (allowed) {
      r.headers.emplace_back("Access-Control-Allow-Origin", origin);
      r.headers.emplace_back("Access-Control-Allow-Credentials", "true");
    }
    // Vary is added even when the CORS headers are not, so caches keep answers for different
    // origins apart.
    r.headers.emplace_back("Vary", "Origin");
    respond_raw(std::move(r));
  };
}

}  // namespace

bool App::origin_allowed(const std::string& origin) const {
  // An exact string match: an origin differing by a trailing slash or a port is not allowed.
  return std::find(opts_.allowed_origins.begin(), opts_.allowed_origins.end(), origin) != opts_.allowed_origins.end();
}

bool App::origin_ok(const Request& req, const std::string& origin) const {
  return !origin.empty() && (origin_allowed(origin) || same_origin(req, origin));
}

bool App::host_allowed(const std::string& host_header) const {
  if (host_header.empty()) return true;  // HTTP/1.0; a browser always sends one
  std::string host = to_lower(host_header);
  unsigned char buf[sizeof(in6_addr)];
  // A bracketed IPv6 host: anything after the bracket must be empty or a colon and digits, so
  // [::1]:8080 is checked as ::1.
  if (host[0] == '[') {
    auto close = host.find(']');
    if (close == std::string::npos) return false;
    auto rest = host.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || rest.find_first_not_of("0123456789", 1) != std::string::npos)) return false;
    return inet_pton(AF_INET6, host.substr(1, close - 1).c_str(), buf) == 1;
  }
  // Otherwise the last colon starts a port, which must be all digits and is cut off before the
  // name is compared.
  if (auto colon = host.rfind(':'); colon != std::string::npos) {
    if (host.find_first_not_of("0123456789", colon + 1) != std::string::npos) return false;
    host.resize(colon);
  }
  // A name ending in a dot is compared without it.
  if (!host.empty() && host.back() == '.') host.pop_back();
  // A numeric address cannot be re-pointed by someone else's name server.
  if (inet_pton(AF_INET, host.c_str(), buf) == 1) return true;
  if (host == "localhost") return true;
  // Names are compared exactly after lowercasing, so host_names entries must be lower case to
  // match.
  return std::find(opts_.host_names.begin(), opts_.host_names.end(), host) != opts_.host_names.end();
}

bool App::is_api_path(const std::string& path) const {
  for (const auto& prefix : opts_.api_prefixes)
    if (path.rfind(prefix, 0) == 0) return true;
  return std::find(opts_.api_paths.begin(), opts_.api_paths.end(), path) != opts_.api_paths.end();
}

void App::access_log(const std::string& method, const std::string& path, int status, double millis) {
  if (opts_.quiet) return;
  // Path only: queries can carry tokens (the live-event socket) and bodies
  // carry passwords and PINs, so neither is ever written.
  std::string safe;
  // Control characters and DEL become '?', so a path cannot start a forged log line.
  for (char ch : path) safe.push_back(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f ? '?' : ch);
  char line[64];
  // snprintf truncates to the 64-byte buffer rather than writing past it.
  std::snprintf(line, sizeof line, " %d %.1fms\n", status, millis);
  // The lock keeps lines from concurrent requests from interleaving.
  std::lock_guard lk(log_mu_);
  std::cout << method << ' ' << safe << line << std::flush;
}

void App::too_large(const Request& req, Respond respond) {
  std::string origin = req.header("origin");
  // The 413 also carries the CORS headers, so a page of an allowed origin can read its message.
  with_origin(origin, origin_ok(req, origin), std::move(respond))(error_response(413, opts_.too_large_message(req.path)));
}

Admission App::admit(const Request& head) {
  std::string origin = head.header("origin");
  bool allowed = origin_ok(head, origin);
  Admission out;
  if (!host_allowed(head.header("host"))) {
    out.refusal = error_response(421, "This server does not answer to that host name.");
    // A refused host withholds the CORS headers even from an origin that would otherwise be
    // allowed.
    allowed = false;
  } else if (!origin.empty() && !allowed && head.method != "OPTIONS" && is_api_path(head.path) &&
             !(opts_.public_read && opts_.public_read(head))) {
    out.refusal = error_response(403, "This origin is not allowed.");
  } else if (opts_.admit && head.method != "OPTIONS") {
    // Preflights skip the custom check; handle answers them itself.
    out = opts_.admit(head);
  }
  if (out.refusal)
    with_origin(origin, allowed, [&out](Response r) { out.refusal = std::move(r); })(std::move(*out.refusal));
  return out;
}

void App::handle(const Request& req, Respond respond_raw) {
  std::string origin = req.header("origin");
  bool has_origin = !origin.empty();
  bool allowed = origin_ok(req, origin);
  Respond respond = with_origin(origin, allowed, std::move(respond_raw));

  if (req.method == "OPTIONS") {
    // A preflight from an origin that is not allowed is refused outright.
    if (!allowed) return respond(error_response(403, "This origin is not allowed."));
    Response r;
    r.status = 204;
    r.content_type.clear();
    r.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    r.headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type, Accept, Accept-Language, X-Staff-Session, Idempotency-Key");
    // Lets the browser reuse this preflight answer for ten minutes.
    r.headers.emplace_back("Access-Control-Max-Age", "600");
    return respond(std::move(r));
  }

  // A browser page from elsewhere must not drive the API (the request would
  // still run even though the page never sees the answer).
  if (has_origin && !allowed && is_api_path(req.path) && !(opts_.public_read && opts_.public_read(req)))
    return respond(error_response(403, "This origin is not allowed."));

  try {
    // dispatch returns false when no route matches the request.
    if (router_.dispatch(req, respond)) return;
    if (is_api_path(req.path)) return respond(error_response(404, "Not found."));
    fallback_(req, respond);
  } catch (const std::exception& e) {
    std::cerr << "error: " << req.method << ' ' << req.path << ": " << e.what() << std::endl;
    // Any exception from a route or the fallback becomes a generic 500; the detail goes only to
    // the server's error log.
    respond(error_response(500, "Something went wrong on the server."));
  }
}

}  // namespace halvo_server::http
