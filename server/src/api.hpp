#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auth.hpp"
#include "config.hpp"
#include "live.hpp"
#include "store.hpp"

namespace halvo_server {

struct HttpRequest {
  std::string method;  // upper case
  std::string path;    // decoded, without the query
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string peer;  // remote address, for slowing down repeated failures

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using Respond = std::function<void(HttpResponse)>;

// Uploaded images; every other request body is held to 1 MiB.
inline constexpr std::size_t kMaxUploadBytes = 5 << 20;

// Timers owned by the network layer.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual void after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

// A few threads with a bounded queue. One pool does the slow password and PIN
// hashing, so a flood of sign-ins cannot pile up memory (each hash takes
// 64 MiB); another runs the storage work of API requests.
class HashPool {
 public:
  HashPool(int workers, std::size_t max_queue);
  ~HashPool();
  bool submit(std::function<void()> job);  // false when the queue is full

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t max_queue_;
  bool stop_ = false;
};

class Service {
 public:
  Service(Config config, Store& store, LiveHub& hub, const TokenSigner& signer, Scheduler& scheduler);

  // Answers one request. respond may be called later and from another thread,
  // exactly once.
  void handle(const HttpRequest& req, Respond respond);

  // The answer to a request whose body is over its limit (only its head was
  // read).
  void too_large(const HttpRequest& req, Respond respond);

  // WebSocket upgrade of /pos/ws: checks Origin and the token. On refusal
  // returns the status and message to answer with instead.
  struct WsAccess {
    bool ok = false;
    int status = 401;
    std::string message;
    TokenClaims claims;
    std::string owner_topic;
  };
  WsAccess ws_authorize(const HttpRequest& req);
  // One text message from a connection; returns the reply to send, if any.
  std::optional<std::string> ws_message(uint64_t conn, const WsAccess& who, const std::string& text);

  void access_log(const std::string& method, const std::string& path, int status, double millis);
  bool origin_allowed(const std::string& origin) const;
  const Config& config() const { return config_; }
  LiveHub& hub() { return hub_; }

 private:
  struct Ctx;
  void route_pos(Ctx& c);
  void sign_in_form(Ctx& c);
  void sign_in_json(Ctx& c);
  void serve_static(Ctx& c);
  void serve_data_file(Ctx& c);
  void get_image(Ctx& c);
  void upload_image(Ctx& c);

  // Staff-facing operations.
  void get_settings(Ctx& c);
  void put_settings(Ctx& c);
  void list_locations(Ctx& c, bool mine);
  void create_location(Ctx& c);
  void update_location(Ctx& c, int64_t id);
  void list_terminals(Ctx& c);
  void save_terminal(Ctx& c, std::optional<int64_t> id);
  void heartbeat(Ctx& c);
  void roster(Ctx& c);
  void list_users(Ctx& c);
  void update_user(Ctx& c);
  void deactivate_user(Ctx& c);
  void create_user(Ctx& c);
  void assign_member(Ctx& c);
  void verify_pin(Ctx& c);
  void set_pin(Ctx& c);
  void list_menu(Ctx& c);
  void update_menu_item(Ctx& c, int64_t id);
  void business_me(Ctx& c);

  bool location_visible(const TokenClaims& who, int64_t location_id);
  std::chrono::milliseconds sign_in_delay(const std::string& key);
  void note_sign_in(const std::string& key, bool ok);

  Config config_;
  Store& store_;
  LiveHub& hub_;
  const TokenSigner& signer_;
  Scheduler& scheduler_;
  HashPool hash_pool_;
  HashPool work_pool_;
  std::string dummy_hash_;
  std::string page_policy_;
  std::string signin_policy_;

  std::mutex failures_mu_;
  struct Failures {
    int count = 0;
    int64_t last = 0;
  };
  std::unordered_map<std::string, Failures> sign_in_failures_;
  std::mutex log_mu_;
};

std::string signin_page(const std::string& message, const std::string& email, const std::string& redirect,
                        const std::string& return_to);

}  // namespace halvo_server
