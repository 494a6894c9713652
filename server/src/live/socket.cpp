/*
 * Admits live-event sockets and tracks the open ones. authorize checks the origin and the query
 * token and fixes the owner topic; opened registers the sender with the hub and keeps the caller
 * and its closer; message and closed work from that record. close_token and sweep copy closers out
 * under the lock and call them unlocked.
 */
#include "live/socket.hpp"

#include <vector>

#include "live/messages.hpp"

namespace halvo_server {

http::SocketHandler::Grant LiveSocket::authorize(const http::Request& req) {
  Grant g;
  std::string origin = req.header("origin");
  // A request without an Origin header skips this check; a refused origin gets 403 before the
  // token is looked at.
  if (!origin.empty() && !origin_ok_(req, origin)) {
    g.status = 403;
    g.message = "This origin is not allowed.";
    return g;
  }
  // From here every failure gives the same 401, whether the token is absent, invalid or its
  // business is gone.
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
  // The topic is the business owner's, so all connections of one business share it.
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
  // Closers run with mu_ released; closed, which removes a connection's record, takes mu_ itself.
  for (auto& c : closing) c();
}

void LiveSocket::sweep() {
  std::vector<std::pair<http::Caller, std::function<void()>>> open;
  {
    std::lock_guard lk(mu_);
    for (const auto& [_, who] : conns_) open.emplace_back(who.caller, who.close);
  }
  // still_valid is asked per connection outside the lock, since the header says it reads storage.
  for (auto& [caller, close] : open)
    if (close && !signin_.still_valid(caller)) close();
}

void LiveSocket::closed(uint64_t conn) {
  hub_.remove(conn);
  std::lock_guard lk(mu_);
  conns_.erase(conn);
}

std::optional<std::string> LiveSocket::message(uint64_t conn, const std::string& text) {
  std::optional<std::string> own;
  {
    std::lock_guard lk(mu_);
    if (auto it = conns_.find(conn); it != conns_.end()) own = it->second.owner_topic;
  }
  return answer_live_message(hub_, conn, own, text);
}

}  // namespace halvo_server
