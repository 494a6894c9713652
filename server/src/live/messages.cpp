/*
 * Answers one text frame: malformed input or an unknown op gets no reply, ping gets pong, and
 * subscribe or unsubscribe applies each string topic equal to the connection's own topic while
 * gathering the others into one error reply.
 */
#include "live/messages.hpp"

#include <nlohmann/json.hpp>

namespace halvo_server {

using nlohmann::json;

std::optional<std::string> answer_live_message(LiveHub& hub, uint64_t conn, const std::optional<std::string>& own_topic,
                                               const std::string& text) {
  auto j = json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("op") || !j["op"].is_string()) return std::nullopt;
  const auto op = j["op"].get<std::string>();
  if (op == "ping") return json{{"op", "pong"}}.dump();
  if (op != "subscribe" && op != "unsubscribe") return std::nullopt;
  if (!j.contains("topics") || !j["topics"].is_array()) return std::nullopt;
  // A connection with no known topic gets no reply at all, not even the error.
  if (!own_topic) return std::nullopt;
  json refused = json::array();
  for (const auto& t : j["topics"]) {
    // Non-string entries are skipped silently, unlike unequal topics, which are reported.
    if (!t.is_string()) continue;
    const auto& topic = t.get_ref<const std::string&>();
    if (topic != *own_topic) {
      refused.push_back(topic);
      continue;
    }
    if (op == "subscribe") hub.subscribe(conn, topic);
    else hub.unsubscribe(conn, topic);
  }
  if (!refused.empty()) return json{{"op", "error"}, {"message", "Topic not allowed."}, {"topics", refused}}.dump();
  return std::nullopt;
}

}  // namespace halvo_server
