/*
 * Tests the live event channel: the WebSocket endpoint /pos/ws on a running DemoShop server, and
 * the in-process LiveHub directly. Terminals connect with the token in the query, subscribe to
 * owner topics with JSON op messages and receive event frames when menu stock changes. The hub
 * tests check that publish reaches only a topic's subscribers and that business ids map to owner
 * topics through a lookup whose found results are reused.
 */
#include "fixture.hpp"
#include "live/hub.hpp"

#include <map>
#include <optional>

namespace halvo_test {
namespace {

TEST_F(DemoShop, LiveSocketChecksOriginAndToken) {
  std::string target = "/pos/ws?token=" + token;
  // The origin is checked even with a valid token; a malformed or absent token with the desktop
  // origin gets 401.
  EXPECT_EQ(WsClient().connect(server->port(), target, "http://evil.test"), 403);
  EXPECT_EQ(WsClient().connect(server->port(), "/pos/ws?token=abc.def.ghi", "halvo://localhost"), 401);
  EXPECT_EQ(WsClient().connect(server->port(), "/pos/ws", "halvo://localhost"), 401);
  EXPECT_EQ(WsClient().connect(server->port(), target, "halvo://localhost"), 101);
  // The token never reaches the log through the query.
  EXPECT_EQ(server->log().find(token), std::string::npos);
}

TEST_F(DemoShop, SubscribedTerminalReceivesStockEvents) {
  WsClient ws;
  ASSERT_EQ(ws.connect(server->port(), "/pos/ws?token=" + token, "halvo://localhost"), 101);
  ws.send_text(R"({"op":"subscribe","topics":["owner:1"]})");
  ws.send_text(R"({"op":"ping"})");
  auto pong = ws.read_text(2000);
  ASSERT_TRUE(pong);
  EXPECT_EQ(json::parse(*pong)["op"], "pong");

  // Another business may not listen to this one.
  auto other = other_business();
  WsClient spy;
  // No Origin header is sent here and the upgrade still succeeds.
  ASSERT_EQ(spy.connect(server->port(), "/pos/ws?token=" + other), 101);
  spy.send_text(R"({"op":"subscribe","topics":["owner:1"]})");
  auto refused = spy.read_text(2000);
  ASSERT_TRUE(refused);
  EXPECT_EQ(json::parse(*refused)["op"], "error");

  // Stock 0 must produce pos:stock:out on owner:1 for the subscribed socket.
  ASSERT_EQ(server->send("PUT", "/pos/menu-items/1", json{{"stock", 0}}, token).status, 200);
  auto msg = ws.read_text(2000);
  ASSERT_TRUE(msg);
  auto j = json::parse(*msg);
  EXPECT_EQ(j["op"], "event");
  EXPECT_EQ(j["event"]["topic"], "owner:1");
  EXPECT_EQ(j["event"]["type"], "pos:stock:out");
  EXPECT_EQ(j["event"]["product_id"], 1);
  EXPECT_TRUE(j["event"]["product_name"].is_string());

  ASSERT_EQ(server->send("PUT", "/pos/menu-items/2", json{{"stock", 3}}, token).status, 200);
  // value_or("{}") turns a timeout into an empty object, so the checks below fail instead of
  // throwing.
  auto low = json::parse(ws.read_text(2000).value_or("{}"));
  EXPECT_EQ(low["event"]["type"], "pos:stock:low");
  EXPECT_EQ(low["event"]["current_qty"], 3.0);
  // The refused spy still receives nothing within 300 ms.
  EXPECT_FALSE(spy.read_text(300));

  ws.send_text(R"({"op":"unsubscribe","topics":["owner:1"]})");
  // An unreadable frame must not close the socket; the pong to the next ping proves it.
  ws.send_text("not json at all");
  ws.send_text(R"({"op":"ping"})");
  EXPECT_TRUE(ws.read_text(2000));  // pong: the socket is still fine
  server->send("PUT", "/pos/menu-items/3", json{{"stock", 0}}, token);
  // After unsubscribing, the out-of-stock change on item 3 sends nothing.
  EXPECT_FALSE(ws.read_text(300));
}

TEST(LiveHub, PublishReachesOnlyTheTopicsSubscribers) {
  halvo_server::LiveHub hub;
  std::vector<std::string> a, b;
  // add registers a callback receiving the serialized frame as a shared string and returns the
  // handle used by subscribe and remove.
  auto ca = hub.add([&](std::shared_ptr<const std::string> t) { a.push_back(*t); });
  auto cb = hub.add([&](std::shared_ptr<const std::string> t) { b.push_back(*t); });
  hub.subscribe(ca, "owner:1");
  hub.subscribe(cb, "owner:2");
  // publish returns how many connections it reached; payload fields sit beside topic and type
  // inside event.
  EXPECT_EQ(hub.publish("owner:1", "pos:order:created", json{{"order_id", 9}}), 1u);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(b.empty());
  auto j = json::parse(a[0]);
  EXPECT_EQ(j, (json{{"op", "event"}, {"event", {{"topic", "owner:1"}, {"type", "pos:order:created"}, {"order_id", 9}}}}));
  hub.remove(ca);
  // After remove nobody is subscribed to owner:1, so the count is 0.
  EXPECT_EQ(hub.publish("owner:1", "pos:order:created"), 0u);
}

// A business's topic is its owner's, looked up once; a business not found yet
// (made meanwhile by another process) is asked again.
TEST(LiveHub, PublishToBusinessLooksTheOwnerUpOnce) {
  halvo_server::LiveHub hub;
  std::map<int64_t, int64_t> owners{{1, 7}};
  int lookups = 0;
  hub.resolve_owners_with([&](int64_t business) -> std::optional<int64_t> {
    ++lookups;
    auto it = owners.find(business);
    return it == owners.end() ? std::nullopt : std::optional(it->second);
  });
  std::vector<std::string> got;
  auto c = hub.add([&](std::shared_ptr<const std::string> t) { got.push_back(*t); });
  hub.subscribe(c, "owner:7");
  hub.subscribe(c, "owner:8");
  EXPECT_EQ(hub.publish_to_business(1, "pos:order:created"), 1u);
  EXPECT_EQ(hub.publish_to_business(1, "pos:order:updated"), 1u);
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(hub.publish_to_business(2, "pos:order:created"), 0u);
  owners[2] = 8;
  EXPECT_EQ(hub.publish_to_business(2, "pos:order:created"), 1u);
  // Business 1 looked up once and reused (1), business 2 missing (2), business 2 asked again once
  // added (3).
  EXPECT_EQ(lookups, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(json::parse(got[2])["event"]["topic"], "owner:8");
}

}  // namespace
}  // namespace halvo_test
