#include "live/socket.hpp"

#include <nlohmann/json.hpp>
#include <vector>

namespace halvo_server {

using nlohmann::json;

http::SocketHandler::Grant LiveSocket::authorize(const http::Request& req) {
  Grant g;
  std::string origin = req.header("origin");
  if (!origin.empty() && !origin_ok_(req, origin)) {
    g.status = 403;
    g.message = "This origin is not allowed.";
    return g;
  }
  g.status = 401;
  g.message = "Your session has expired. Please sign in again.";
  auto it = req.query.find("token");
  if (it == req.query.end()) return g;
  auto who = signin_.authenticate_token(it->second);
  if (!who) return g;
  auto biz = accounts_.business(who->business_id);
  if (!biz) return g;
  g.ok = true;
  g.status = 101;
  g.message.clear();
  g.who = std::make_shared<const Who>(Who{*who, LiveHub::owner_topic(biz->owner_user_id), {}});
  return g;
}

uint64_t LiveSocket::opened(const Grant& grant, Send send, std::function<void()> close) {
  uint64_t conn = hub_.add(std::move(send));
  std::lock_guard lk(mu_);
  Who who = *std::static_pointer_cast<const Who>(grant.who);
  who.close = std::move(close);
  conns_[conn] = std::move(who);
  return conn;
}

void LiveSocket::close_token(const std::string& token_key) {
  std::vector<std::function<void()>> closing;
  {
    std::lock_guard lk(mu_);
    for (const auto& [_, who] : conns_)
      if (who.caller.token_key == token_key && who.close) closing.push_back(who.close);
  }
  for (auto& c : closing) c();
}

void LiveSocket::sweep() {
  std::vector<std::pair<http::Caller, std::function<void()>>> open;
  {
    std::lock_guard lk(mu_);
    for (const auto& [_, who] : conns_) open.emplace_back(who.caller, who.close);
  }
  for (auto& [caller, close] : open)
    if (close && !signin_.still_valid(caller)) close();
}

void LiveSocket::closed(uint64_t conn) {
  hub_.remove(conn);
  std::lock_guard lk(mu_);
  conns_.erase(conn);
}

std::optional<std::string> LiveSocket::message(uint64_t conn, const std::string& text) {
  auto j = json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("op") || !j["op"].is_string()) return std::nullopt;
  const auto op = j["op"].get<std::string>();
  if (op == "ping") return json{{"op", "pong"}}.dump();
  if (op != "subscribe" && op != "unsubscribe") return std::nullopt;
  if (!j.contains("topics") || !j["topics"].is_array()) return std::nullopt;
  std::string own;
  {
    std::lock_guard lk(mu_);
    auto it = conns_.find(conn);
    if (it == conns_.end()) return std::nullopt;
    own = it->second.owner_topic;
  }
  json refused = json::array();
  for (const auto& t : j["topics"]) {
    if (!t.is_string()) continue;
    const auto& topic = t.get_ref<const std::string&>();
    // A connection may only listen to its own business.
    if (topic != own) {
      refused.push_back(topic);
      continue;
    }
    if (op == "subscribe") hub_.subscribe(conn, topic);
    else hub_.unsubscribe(conn, topic);
  }
  if (!refused.empty()) return json{{"op", "error"}, {"message", "Topic not allowed."}, {"topics", refused}}.dump();
  return std::nullopt;
}

}  // namespace halvo_server
