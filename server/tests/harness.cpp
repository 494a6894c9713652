/*
 * Runs the server binary as a child process on a loopback port the OS picks, and talks to it over
 * raw sockets. Server's constructor forks, sends the child's output to server.log in the data
 * directory, and polls that log for the listening line to learn the port. get and send add the
 * bearer token and the staff session for that token, then call http, which opens one connection
 * per request, reads until the server closes it and hands the bytes to parse_response. WsClient
 * keeps one buffer across connect, read_text and wait_closed, so bytes that arrive after the
 * handshake are kept for frame parsing. create_account runs the binary's create-account command
 * and passes the password on stdin.
 */
#include "harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace halvo_test {

namespace {

// When source is given, the socket is bound to it before connecting, so the server sees that
// address as the peer. The 30 s receive timeout makes a silent server end the read loops instead
// of hanging them.
int connect_loopback(uint16_t port, const std::string& source = "") {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  if (!source.empty()) {
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &src.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
      ::close(fd);
      throw std::runtime_error("cannot bind " + source);
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// send may write only part of the data, so it loops. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of SIGPIPE, and any error or zero write throws.
void write_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    off += static_cast<std::size_t>(n);
  }
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A file that cannot be opened yields an empty string, which the startup poll treats as nothing
// logged yet.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

Response http(uint16_t port, const std::string& method, const std::string& target, const std::string& body,
              const Headers& headers) {
  int fd = connect_loopback(port);
  // Connection: close makes the server end the connection after answering, so the response is
  // simply everything read until EOF and Content-Length is never parsed.
  std::string req = method + " " + target + " HTTP/1.1\r\nConnection: close\r\n";
  // Host is added only when the caller gave none (compared case-insensitively), so a test can send
  // its own Host.
  if (std::none_of(headers.begin(), headers.end(), [](const auto& h) { return lower(h.first) == "host"; }))
    req += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  // POST, PUT and PATCH always carry a Content-Length, even 0 for an empty body.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  try {
    write_all(fd, req);
  } catch (const std::exception&) {
    // The server may answer (413) and close before taking the whole body.
  }
  std::string raw;
  char buf[16384];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  auto r = parse_response(raw);
  // A status of 0 means no complete head was read, which is treated as no answer at all.
  if (r.status == 0) throw std::runtime_error("no HTTP answer to " + method + " " + target);
  return r;
}

Response parse_response(const std::string& raw) {
  Response r;
  auto head_end = raw.find("\r\n\r\n");
  // "HTTP/1.1 200" is 12 characters, so anything shorter cannot hold a status. The three digits
  // are read from offset 9.
  if (head_end == std::string::npos || raw.size() < 12) return r;
  std::istringstream head(raw.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  r.status = std::stoi(line.substr(9, 3));
  while (std::getline(head, line)) {
    // getline splits on LF only, so the CR before it is removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // Names are lowercased so lookups such as "content-type" match any casing. A repeated header
    // keeps its last value.
    r.headers[lower(line.substr(0, colon))] = value;
  }
  r.body = raw.substr(head_end + 4);
  return r;
}

// Returns the open socket; the caller owns it and must close it.
int connect_from(uint16_t port, const std::string& source) { return connect_loopback(port, source); }

// Sends raw bytes and collects whatever arrives until the deadline passes, the peer closes or an
// error occurs. Nothing is parsed, so an empty string means no answer.
std::string exchange(uint16_t port, const std::string& raw, int timeout_ms, const std::string& source) {
  int fd = connect_loopback(port, source);
  try {
    write_all(fd, raw);
  } catch (const std::exception&) {
    // Refused early: what was answered still counts.
  }
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[16384];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/halvo-server-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in tmpl and creates a fresh directory, so tmpl holds the real path
  // afterwards.
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path_, ec);
}

Server::Server(const std::string& data_dir, std::vector<std::string> extra, bool fixed_secret) : dir_(data_dir) {
  std::string log_path = dir_ + "/server.log";
  // Port 0 lets the OS pick a free port, which is then read back from the log. Extra arguments go
  // last.
  std::vector<std::string> args = {HALVO_SERVER_BIN, "--listen",  "127.0.0.1:0", "--data-dir", dir_,
                                   "--hash-cost",    "minimal",   "--client-dir", dir_ + "/client"};
  if (fixed_secret) args.insert(args.end(), {"--token-secret", kSecret});
  args.insert(args.end(), extra.begin(), extra.end());
  // The log is appended to across restarts in one directory, so only text after this offset is
  // searched; otherwise an earlier run's line would give the old port.
  std::size_t log_offset = std::filesystem::exists(log_path) ? std::filesystem::file_size(log_path) : 0;
  pid_ = ::fork();
  if (pid_ == 0) {
    int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const std::string marker = "listening on http://127.0.0.1:";
  // 200 polls of 50 ms give the server about 10 s to start.
  for (int i = 0; i < 200; ++i) {
    std::string out = slurp(log_path);
    out = out.size() > log_offset ? out.substr(log_offset) : std::string();
    // The newline after the marker is required so a half-written port number is never parsed.
    if (auto at = out.find(marker); at != std::string::npos && out.find('\n', at) != std::string::npos) {
      port_ = static_cast<uint16_t>(std::stoi(out.substr(at + marker.size())));
      return;
    }
    int status = 0;
    // A child that has already exited cannot start, so its log is thrown with the error.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("server exited at start: " + out);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill9();
  throw std::runtime_error("server did not start");
}

Server::~Server() { stop(); }

void Server::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // After SIGTERM the server has about 5 s (100 × 50 ms) to exit before it is killed.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill9();
}

void Server::kill9() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string Server::log() const { return slurp(dir_ + "/server.log"); }

Response Server::get(const std::string& path, const std::string& token, const Headers& h) const {
  Headers all = h;
  // An empty token sends no Authorization. Any staff session recorded for that token is attached.
  if (!token.empty()) all.emplace_back("Authorization", "Bearer " + token);
  if (auto s = staff_session(token); !s.empty()) all.emplace_back("X-Staff-Session", s);
  return http(port_, "GET", path, "", all);
}

Response Server::send(const std::string& method, const std::string& path, const json& body, const std::string& token,
                      const Headers& h) const {
  Headers all = h;
  all.emplace_back("Content-Type", "application/json");
  if (!token.empty()) all.emplace_back("Authorization", "Bearer " + token);
  // The stored session is skipped when the caller already set X-Staff-Session (exact-case match),
  // so an empty header sent by the caller wins. A JSON string body is sent as its raw text, not as
  // a quoted string.
  if (auto s = staff_session(token); !s.empty() && std::none_of(h.begin(), h.end(), [](const auto& x) { return x.first == "X-Staff-Session"; }))
    all.emplace_back("X-Staff-Session", s);
  return http(port_, method, path, body.is_string() ? body.get<std::string>() : body.dump(), all);
}

std::string Server::login(const std::string& email, const std::string& password) const {
  auto r = send("POST", "/auth/login", json{{"email", email}, {"password", password}});
  if (r.status != 200) throw std::runtime_error("login failed: " + std::to_string(r.status) + " " + r.body);
  return r.js()["token"].get<std::string>();
}

int64_t create_account(const std::string& data_dir, const std::vector<std::string>& args, const std::string& password) {
  std::string out_path = data_dir + "/create-account.out";
  // Each argument is wrapped in single quotes and all output goes to a file. The password is then
  // written to the command's stdin.
  std::string cmd = std::string(HALVO_SERVER_BIN) + " create-account --hash-cost minimal --data-dir '" + data_dir + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " > '" + out_path + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "w");
  if (!p) throw std::runtime_error("popen failed");
  std::fputs((password + "\n").c_str(), p);
  int status = ::pclose(p);
  std::string out = slurp(out_path);
  const std::string marker = "created account ";
  auto at = out.find(marker);
  if (status != 0 || at == std::string::npos) throw std::runtime_error("create-account failed: " + out);
  // The new account id is the number right after "created account "; a nonzero exit or a missing
  // marker throws.
  return std::stoll(out.substr(at + marker.size()));
}

WsClient::~WsClient() {
  if (fd_ >= 0) ::close(fd_);
}

int WsClient::connect(uint16_t port, const std::string& target, const std::string& origin) {
  fd_ = connect_loopback(port);
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n";
  if (!origin.empty()) req += "Origin: " + origin + "\r\n";
  write_all(fd_, req + "\r\n");
  std::size_t end;
  while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
    if (!fill(buf_.size() + 1, 5000)) return 0;
  int status = std::stoi(buf_.substr(9, 3));
  buf_.erase(0, end + 4);
  return status;
}

void WsClient::send_text(const std::string& text) {
  std::string frame;
  // 0x81 is a final text frame. The 0x80 bit in the next byte marks the payload as masked, which
  // RFC 6455 requires from clients.
  frame.push_back(static_cast<char>(0x81));
  if (text.size() < 126) {
    frame.push_back(static_cast<char>(0x80 | text.size()));
  } else {
    // Lengths of 126 or more use the 16-bit form; 300 bytes, for example, gives 0xFE 0x01 0x2C.
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>((text.size() >> 8) & 0xff));
    frame.push_back(static_cast<char>(text.size() & 0xff));
  }
  const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
  frame.append(reinterpret_cast<const char*>(mask), 4);
  // Each payload byte is XORed with the fixed key in turn: byte i with mask[i % 4].
  for (std::size_t i = 0; i < text.size(); ++i) frame.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
  write_all(fd_, frame);
}

// Reads until buf_ holds n bytes. The deadline covers the whole call, and a timeout, close or
// error returns false.
bool WsClient::fill(std::size_t n, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (buf_.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char tmp[4096];
    ssize_t got = ::recv(fd_, tmp, sizeof tmp, 0);
    if (got <= 0) return false;
    buf_.append(tmp, static_cast<std::size_t>(got));
  }
  return true;
}

bool WsClient::wait_closed(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Server frames are unmasked, so the header is 2 or 4 bytes. Whole frames are dropped until a
    // close frame (opcode 8) is found.
    while (buf_.size() >= 2) {
      unsigned opcode = static_cast<unsigned char>(buf_[0]) & 0x0f;
      std::size_t len = static_cast<unsigned char>(buf_[1]) & 0x7f, head = 2;
      if (len == 126) {
        if (buf_.size() < 4) break;
        len = (static_cast<unsigned char>(buf_[2]) << 8) | static_cast<unsigned char>(buf_[3]);
        head = 4;
      }
      if (buf_.size() < head + len) break;
      if (opcode == 0x8) return true;
      buf_.erase(0, head + len);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char tmp[4096];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    // The peer closing the socket also counts as closed.
    if (n <= 0) return true;
    buf_.append(tmp, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> WsClient::read_text(int timeout_ms) {
  for (;;) {
    // The timeout applies to each fill separately, not to the whole read.
    if (!fill(2, timeout_ms)) return std::nullopt;
    unsigned opcode = static_cast<unsigned char>(buf_[0]) & 0x0f;
    std::size_t len = static_cast<unsigned char>(buf_[1]) & 0x7f;
    std::size_t head = 2;
    if (len == 126) {
      if (!fill(4, timeout_ms)) return std::nullopt;
      len = (static_cast<unsigned char>(buf_[2]) << 8) | static_cast<unsigned char>(buf_[3]);
      head = 4;
    } else if (len == 127) {
      return std::nullopt;  // never this large in tests
    }
    if (!fill(head + len, timeout_ms)) return std::nullopt;
    std::string payload = buf_.substr(head, len);
    buf_.erase(0, head + len);
    // A text frame returns its payload, a close frame ends with nullopt, and any other frame is
    // skipped.
    if (opcode == 0x1) return payload;
    if (opcode == 0x8) return std::nullopt;
  }
}

}  // namespace halvo_test
