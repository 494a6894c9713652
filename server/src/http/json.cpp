/*
 * Turns faults and JSON values into responses. status_of maps each Fault to its HTTP status, and
 * error_response builds every error answer as {"message"} or {"message","code"}. Every JSON answer
 * here is compact and marked no-store.
 */
#include "http/json.hpp"

namespace halvo_server::http {

int status_of(Fault f) {
  switch (f) {
    case Fault::bad_request: return 400;
    case Fault::unauthenticated: return 401;
    case Fault::forbidden: return 403;
    case Fault::not_found: return 404;
    case Fault::method_not_allowed: return 405;
    case Fault::conflict: return 409;
    case Fault::too_large: return 413;
    case Fault::unsupported_type: return 415;
    case Fault::invalid: return 422;
    case Fault::rate_limited: return 429;
    case Fault::unavailable: return 503;
    case Fault::internal: return 500;
  }
  // Reached only for a value outside the listed enumerators.
  return 500;
}

Response json_response(int status, const json& body) {
  Response r;
  r.status = status;
  // Compact output. Invalid UTF-8 in strings is replaced with U+FFFD instead of throwing
  // mid-response.
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

Response error_response(int status, const std::string& message) { return json_response(status, json{{"message", message}}); }

Response error_response(const Error& e) {
  // An empty code leaves the "code" key out entirely.
  if (e.code.empty()) return error_response(status_of(e.fault), e.message);
  return json_response(status_of(e.fault), json{{"message", e.message}, {"code", e.code}});
}

}  // namespace halvo_server::http
