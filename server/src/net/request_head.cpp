/*
 * Turns a parsed Beast request head into the service's request, and decides whether a failed read
 * or a complete head gets an error status before any body is read. head_fault serves failed reads
 * and head_refusal complete heads; neither depends on the other.
 */
#include "net/request_head.hpp"

#include <iterator>

#include "common/text.hpp"
#include "common/url.hpp"

namespace halvo_server {

http::Request to_request(const BeastRequest& req, const std::string& peer) {
  http::Request r;
  r.method = std::string(req.method_string());
  std::string_view target(req.target().data(), req.target().size());
  auto q = target.find('?');
  // Only the part before the first '?' is decoded as the path; the rest is parsed as the query.
  r.path = url_decode(target.substr(0, q), false);
  if (q != std::string_view::npos) r.query = parse_form(target.substr(q + 1));
  // Names are lowercased; when a header repeats, the last value wins.
  for (const auto& f : req)
    r.headers[to_lower(std::string_view(f.name_string().data(), f.name_string().size()))] = std::string(f.value());
  r.peer = peer;
  return r;
}

std::optional<std::pair<int, std::string>> head_fault(beast::error_code ec, bool request_line_read) {
  using E = beast_http::error;
  if (ec == E::header_limit) {
    // Still in the request line after all that: the address is the problem.
    if (!request_line_read) return std::pair(414, std::string("The address is too long."));
    return std::pair(431, std::string("The request's headers are too large."));
  }
  if (ec == E::end_of_stream || ec == E::partial_message || ec == net::error::eof || ec == net::error::operation_aborted ||
      ec == beast::error::timeout || ec == net::error::connection_reset)
    return std::nullopt;  // the client is gone or never spoke
  // Any other error in the HTTP parser's category, such as a bad method, counts as a malformed
  // head; errors from other categories close silently.
  if (ec.category() == beast_http::make_error_code(E::bad_method).category())
    return std::pair(400, std::string("The request is malformed."));
  return std::nullopt;
}

std::optional<std::pair<int, std::string>> head_refusal(const BeastRequest& head) {
  // Beast gives the version as major times ten plus minor, so 11 is HTTP/1.1.
  unsigned version = head.version();
  if (version != 10 && version != 11) return std::pair(400, std::string("Only HTTP/1.0 and HTTP/1.1 are served."));
  if (head.target().size() > kTargetLimit) return std::pair(414, std::string("The address is too long."));
  if (static_cast<std::size_t>(std::distance(head.begin(), head.end())) > kMaxFields)
    return std::pair(431, std::string("The request has too many headers."));
  // Only plain chunked framing is understood. Anything else would leave the
  // body's end to guesswork, and the bytes after it could pass as another
  // request.
  int codings = 0;
  for (const auto& f : head) {
    if (f.name() != beast_http::field::transfer_encoding) continue;
    ++codings;
    // The whole field value must be chunked, so a value of "gzip, chunked" gets 501.
    if (to_lower(trim(std::string(f.value()))) != "chunked")
      return std::pair(501, std::string("This transfer coding is not supported."));
  }
  // Two Transfer-Encoding fields, or one beside Content-Length, or one in HTTP/1.0, leave the
  // body's length ambiguous, so 400.
  if (codings > 1 || (codings == 1 && (version == 10 || head.find(beast_http::field::content_length) != head.end())))
    return std::pair(400, std::string("The request's framing is ambiguous."));
  return std::nullopt;
}

}  // namespace halvo_server
