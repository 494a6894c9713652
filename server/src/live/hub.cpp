/*
 * Keeps three maps under one mutex, in step through add, subscribe, unsubscribe and remove:
 * connection ids to sinks, each connection's topics, and each topic's subscribers. publish builds
 * the event text once, copies the matching sinks under the lock and calls them after releasing it,
 * so all subscribers share one string. publish_to_business turns a business into its owner's topic
 * through a resolver whose answers are cached.
 */
#include "live/hub.hpp"

#include <vector>

namespace halvo_server {

uint64_t LiveHub::add(Sink sink) {
  std::lock_guard lk(mu_);
  // Ids start at 1 and only grow, so a removed connection's id is not reused.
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
  // A connection already removed cannot subscribe, so no topic is left holding a dead id.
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
  // Non-object fields become an empty object; topic and type are set afterwards, so they override
  // fields of the same name.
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

void LiveHub::resolve_owners_with(OwnerOf owner_of) {
  std::lock_guard lk(mu_);
  owner_of_ = std::move(owner_of);
  // Cached topics came from the previous resolver, so all are dropped.
  business_topics_.clear();
}

std::size_t LiveHub::publish_to_business(int64_t business_id, const std::string& type, const nlohmann::json& fields) {
  std::string topic;
  OwnerOf owner_of;
  {
    std::lock_guard lk(mu_);
    if (auto it = business_topics_.find(business_id); it != business_topics_.end()) topic = it->second;
    else owner_of = owner_of_;
  }
  if (topic.empty()) {
    // Looked up unlocked: it reads storage.
    auto owner = owner_of ? owner_of(business_id) : std::nullopt;
    if (!owner) return 0;
    topic = owner_topic(*owner);
    std::lock_guard lk(mu_);
    business_topics_.emplace(business_id, topic);
  }
  return publish(topic, type, fields);
}

}  // namespace halvo_server
