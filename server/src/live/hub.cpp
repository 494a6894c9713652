#include "live/hub.hpp"

#include <vector>

namespace halvo_server {

uint64_t LiveHub::add(Sink sink) {
  std::lock_guard lk(mu_);
  uint64_t id = next_++;
  sinks_[id] = std::move(sink);
  return id;
}

void LiveHub::remove(uint64_t conn) {
  std::lock_guard lk(mu_);
  for (const auto& t : topics_of_[conn]) {
    auto it = subscribers_.find(t);
    if (it == subscribers_.end()) continue;
    it->second.erase(conn);
    if (it->second.empty()) subscribers_.erase(it);
  }
  topics_of_.erase(conn);
  sinks_.erase(conn);
}

void LiveHub::subscribe(uint64_t conn, const std::string& topic) {
  std::lock_guard lk(mu_);
  if (!sinks_.contains(conn)) return;
  topics_of_[conn].insert(topic);
  subscribers_[topic].insert(conn);
}

void LiveHub::unsubscribe(uint64_t conn, const std::string& topic) {
  std::lock_guard lk(mu_);
  topics_of_[conn].erase(topic);
  auto it = subscribers_.find(topic);
  if (it == subscribers_.end()) return;
  it->second.erase(conn);
  if (it->second.empty()) subscribers_.erase(it);
}

std::size_t LiveHub::publish(const std::string& topic, const std::string& type, const nlohmann::json& fields) {
  nlohmann::json event = fields.is_object() ? fields : nlohmann::json::object();
  event["topic"] = topic;
  event["type"] = type;
  auto text = std::make_shared<const std::string>(nlohmann::json{{"op", "event"}, {"event", event}}.dump());
  std::vector<Sink> targets;
  {
    std::lock_guard lk(mu_);
    auto it = subscribers_.find(topic);
    if (it == subscribers_.end()) return 0;
    for (auto id : it->second) targets.push_back(sinks_[id]);
  }
  // Sinks only queue the text on their connection; call them unlocked.
  for (auto& s : targets) s(text);
  return targets.size();
}

}  // namespace halvo_server
