// Bytes as a client sends them, through Beast's request parser with the
// service's limits, then the head checks and the conversion the sessions use.
#include <cstddef>
#include <cstdint>

#include "net/request_head.hpp"

using namespace halvo_server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  beast_http::request_parser<beast_http::string_body> parser;
  parser.header_limit(kHeaderLimit);
  parser.body_limit(64 * 1024);
  parser.eager(true);
  beast::error_code ec;
  std::size_t at = 0;
  // In two pieces, as a request arriving over two reads.
  std::size_t split = size > 0 ? data[0] % (size + 1) : 0;
  for (std::size_t end : {split, size}) {
    while (!ec && at < end && !parser.is_done()) {
      std::size_t used = parser.put(net::const_buffer(data + at, end - at), ec);
      if (ec == beast_http::error::need_more) {
        ec = {};
        break;
      }
      if (used == 0) break;
      at += used;
    }
  }
  if (!ec && parser.is_header_done()) {
    (void)head_refusal(parser.get());
    (void)to_request(parser.get(), "127.0.0.1");
  }
  if (ec) (void)head_fault(ec, !parser.get().target().empty());
  return 0;
}
