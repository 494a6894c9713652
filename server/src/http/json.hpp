#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "common/error.hpp"
#include "http/message.hpp"

namespace halvo_server::http {

using nlohmann::json;

int status_of(Fault f);
Response json_response(int status, const json& body);
// The one shape of every error answer: {"message": ...}, with "code" when the error has one.
Response error_response(const Error& e);
Response error_response(int status, const std::string& message);
inline Response ok(const json& body, int status = 200) { return json_response(status, body); }
inline Response to_response(const Result& r) { return r ? *r : error_response(r.error()); }

}  // namespace halvo_server::http

namespace halvo_server::http {

// A successful JSON value as its answer; an error as its error.
inline Result json_result(const Expected<json>& r, int status = 200) {
  if (!r) return std::unexpected(r.error());
  return ok(*r, status);
}

}  // namespace halvo_server::http
