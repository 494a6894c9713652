#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace halvo_server {

// Fan-out of live events to the WebSocket connections subscribed to a topic.
// Connections register a sink; publish() may be called from any thread.
class LiveHub {
 public:
  using Sink = std::function<void(std::shared_ptr<const std::string>)>;

  // Returns a connection id for subscribe/unsubscribe/remove.
  uint64_t add(Sink sink);
  void remove(uint64_t conn);
  void subscribe(uint64_t conn, const std::string& topic);
  void unsubscribe(uint64_t conn, const std::string& topic);

  // Sends {"op":"event","event":{"topic":topic,"type":type,...fields}} to every
  // subscriber of topic. Returns how many connections it was handed to.
  std::size_t publish(const std::string& topic, const std::string& type, const nlohmann::json& fields = nlohmann::json::object());

  static std::string owner_topic(int64_t owner_user_id) { return "owner:" + std::to_string(owner_user_id); }

  // A business's terminals listen on its owner's topic. The owner is looked
  // up once per business and kept (a business keeps its owner); a business
  // not found is asked again next time.
  using OwnerOf = std::function<std::optional<int64_t>(int64_t business_id)>;
  void resolve_owners_with(OwnerOf owner_of);
  // publish() to the business's topic; nothing when the business is unknown.
  std::size_t publish_to_business(int64_t business_id, const std::string& type,
                                  const nlohmann::json& fields = nlohmann::json::object());

 private:
  std::mutex mu_;
  uint64_t next_ = 1;
  std::unordered_map<uint64_t, Sink> sinks_;
  std::unordered_map<uint64_t, std::set<std::string>> topics_of_;
  std::unordered_map<std::string, std::set<uint64_t>> subscribers_;
  OwnerOf owner_of_;
  std::unordered_map<int64_t, std::string> business_topics_;
};

}  // namespace halvo_server
