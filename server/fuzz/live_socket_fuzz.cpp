// Bytes as a live-event client sends them once its upgrade is accepted:
// Beast's frame reader with the service's role and message limit, then each
// text message through the service's own answer (ping, subscribe,
// unsubscribe). Besides sanitizer faults it stops on a connection that could
// hear another business's events, or a subscription the texts did not ask for.
#include <boost/beast/_experimental/test/stream.hpp>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "live/hub.hpp"
#include "live/messages.hpp"
#include "net/ws_session.hpp"

using namespace halvo_server;
using nlohmann::json;

namespace {

const std::string kOwn = LiveHub::owner_topic(1);

beast_http::request<beast_http::string_body> upgrade() {
  beast_http::request<beast_http::string_body> req{beast_http::verb::get, "/pos/ws", 11};
  req.set(beast_http::field::host, "127.0.0.1");
  req.set(beast_http::field::upgrade, "websocket");
  req.set(beast_http::field::connection, "Upgrade");
  req.set(beast_http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  req.set(beast_http::field::sec_websocket_version, "13");
  return req;
}

// Whether the text names the topic in a (un)subscribe: the only way the
// connection's subscription may change.
std::optional<std::string> asks(const std::string& text) {
  auto j = json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("op") || !j["op"].is_string() || !j.contains("topics") || !j["topics"].is_array())
    return std::nullopt;
  const auto op = j["op"].get<std::string>();
  if (op != "subscribe" && op != "unsubscribe") return std::nullopt;
  for (const auto& t : j["topics"])
    if (t.is_string() && t.get_ref<const std::string&>() == kOwn) return op;
  return std::nullopt;
}

void check_reply(const std::optional<std::string>& reply) {
  if (!reply) return;
  auto r = json::parse(*reply, nullptr, false);
  if (!r.is_object() || !r.contains("op") || !r["op"].is_string()) __builtin_trap();
  const auto op = r["op"].get<std::string>();
  if (op != "pong" && op != "error") __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  net::io_context ioc;
  beast::test::stream client(ioc);
  beast::test::stream server(ioc);
  client.connect(server);
  websocket::stream<beast::test::stream&> ws(server);
  ws.read_message_max(kWsMessageLimit);
  beast::error_code ec;
  ws.accept(upgrade(), ec);
  if (ec) __builtin_trap();
  server.append(beast::string_view(reinterpret_cast<const char*>(data), size));
  client.close();

  LiveHub hub;
  uint64_t conn = hub.add([](std::shared_ptr<const std::string>) {});
  bool subscribed = false;
  beast::flat_buffer buffer;
  for (;;) {
    ws.read(buffer, ec);
    if (ec) break;
    if (buffer.size() > kWsMessageLimit) __builtin_trap();
    if (ws.got_text()) {
      const std::string text = beast::buffers_to_string(buffer.data());
      check_reply(answer_live_message(hub, conn, kOwn, text));
      if (auto op = asks(text)) subscribed = *op == "subscribe";
      // Only the connection's own business reaches it, and only while it asked.
      auto j = json::parse(text, nullptr, false);
      if (j.is_object() && j.contains("topics") && j["topics"].is_array())
        for (const auto& t : j["topics"])
          if (t.is_string() && t.get_ref<const std::string&>() != kOwn && hub.publish(t.get<std::string>(), "probe") != 0)
            __builtin_trap();
      if (hub.publish(kOwn, "probe") != (subscribed ? 1u : 0u)) __builtin_trap();

      // A connection the service does not know answers pings and never subscribes.
      LiveHub other;
      uint64_t stranger = other.add([](std::shared_ptr<const std::string>) {});
      check_reply(answer_live_message(other, stranger, std::nullopt, text));
      if (other.publish(kOwn, "probe") != 0) __builtin_trap();
    }
    buffer.consume(buffer.size());
  }
  return 0;
}
