#pragma once
// Test helpers: a real halvo-pos-server process on 127.0.0.1 with its own
// temporary data directory, and small HTTP and WebSocket clients over plain
// sockets.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvo_test {

using nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Fixed for tests so they can forge tokens of their own.
inline const std::string kSecret = "test-secret-0123456789-abcdefghijklmnopqrstuvwxyz";
inline const std::string kOwnerEmail = "owner@demo.halvo.test";
inline const std::string kOwnerPassword = "Correct-Horse-9z!";

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  json js() const { return json::parse(body, nullptr, false); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has_header(const std::string& name) const { return headers.contains(name); }
};

Response http(uint16_t port, const std::string& method, const std::string& target, const std::string& body = "",
              const Headers& headers = {});

// A connection from a chosen loopback address (127.0.0.x), so a test can play
// several clients. Throws when the connection fails.
int connect_from(uint16_t port, const std::string& source = "127.0.0.1");
// Sends raw bytes and returns all the server answers until it closes the
// connection or timeout_ms passes.
std::string exchange(uint16_t port, const std::string& raw, int timeout_ms = 5000, const std::string& source = "127.0.0.1");
// The first answer in raw bytes (status 0 when there is none).
Response parse_response(const std::string& raw);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class Server {
 public:
  // Starts at once on a free loopback port; the data directory must exist.
  // fixed_secret false lets the server generate its own secret.
  Server(const std::string& data_dir, std::vector<std::string> extra_args = {}, bool fixed_secret = true);
  ~Server();
  void stop();   // SIGTERM and wait
  void kill9();  // SIGKILL and wait
  uint16_t port() const { return port_; }
  int pid() const { return pid_; }
  std::string log() const;  // everything the process printed

  Response get(const std::string& path, const std::string& token = "", const Headers& h = {}) const;
  Response send(const std::string& method, const std::string& path, const json& body, const std::string& token = "",
                const Headers& h = {}) const;
  std::string login(const std::string& email, const std::string& password) const;
  // Sends this staff session (X-Staff-Session) with every request made with token.
  void use_staff_session(const std::string& token, const std::string& session) { staff_[token] = session; }
  std::string staff_session(const std::string& token) const {
    auto it = staff_.find(token);
    return it == staff_.end() ? std::string() : it->second;
  }

 private:
  std::string dir_;
  int pid_ = -1;
  uint16_t port_ = 0;
  std::map<std::string, std::string> staff_;
};

// Runs `halvo-pos-server create-account ...`; returns the new account id.
int64_t create_account(const std::string& data_dir, const std::vector<std::string>& args, const std::string& password);

class WsClient {
 public:
  ~WsClient();
  // Returns the HTTP status of the upgrade answer (101 on success).
  int connect(uint16_t port, const std::string& target, const std::string& origin = "");
  void send_text(const std::string& text);
  // Next text message within timeout_ms, else nullopt.
  std::optional<std::string> read_text(int timeout_ms);
  // True when the server closes the connection within timeout_ms.
  bool wait_closed(int timeout_ms);

 private:
  bool fill(std::size_t n, int timeout_ms);
  int fd_ = -1;
  std::string buf_;
};

}  // namespace halvo_test
