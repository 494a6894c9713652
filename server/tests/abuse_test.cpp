// The service against hostile clients: malformed and smuggling requests,
// foreign host names, uploads that never should be read, connection floods,
// sign-in floods, and racing writes. Small bounded versions; the full-size
// floods are in bench/server-abuse.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "common/url.hpp"
#include "fixture.hpp"

namespace halvo_test {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string host_of(const Server& s) { return "127.0.0.1:" + std::to_string(s.port()); }

// Resident memory of a process, in MiB.
double rss_mib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// CPU seconds a process has used (user + system).
double cpu_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// True when the server has closed the connection (or answered and closed) within timeout_ms.
bool closed_by_server(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[512];
  return ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
}

int count_of(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(DemoShop, MalformedRequestsAreAnsweredNotDropped) {
  std::string host = "Host: " + host_of(*server) + "\r\n";
  auto headers = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "X-H" + std::to_string(i) + ": v\r\n";
    return out;
  };
  struct Case {
    const char* name;
    std::string raw;
    int status;
  };
  const std::vector<Case> cases = {
      {"20 KB header", "GET /health HTTP/1.1\r\n" + host + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"100 KB address", "GET /health?" + std::string(100000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
      {"10 KB address", "GET /health?" + std::string(10000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
      {"3,000 headers", "GET /health HTTP/1.1\r\n" + host + headers(3000) + "\r\n", 431},
      {"200 short headers", "GET /health HTTP/1.1\r\n" + host + headers(200) + "\r\n", 431},
      {"NUL in a header", "GET /health HTTP/1.1\r\n" + host + std::string("X-A: a\0b\r\n\r\n", 11), 400},
      {"HTTP/9.9", "GET /health HTTP/9.9\r\n" + host + "\r\n", 400},
      {"no version", "GET /health\r\n" + host + "\r\n", 400},
      {"chunked and a length", "POST /auth/login HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400},
      {"two lengths", "POST /auth/login HTTP/1.1\r\n" + host + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400},
  };
  for (const auto& c : cases) {
    auto r = parse_response(exchange(server->port(), c.raw));
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.header("connection"), "close") << c.name;
    EXPECT_TRUE(r.js().contains("message")) << c.name;
  }

  // An unknown coding with a zero length must not let the bytes after it run
  // as a second request.
  for (const std::string coding : {"xchunked", "chunked, gzip", "identity"}) {
    std::string smuggled = "POST /health HTTP/1.1\r\n" + host + "Transfer-Encoding: " + coding +
                           "\r\nContent-Length: 0\r\n\r\nGET /runtime-config HTTP/1.1\r\n" + host + "\r\n";
    std::string raw = exchange(server->port(), smuggled);
    auto r = parse_response(raw);
    EXPECT_TRUE(r.status == 501 || r.status == 400) << coding << ": " << raw;
    EXPECT_EQ(count_of(raw, "HTTP/1.1 "), 1) << coding << ": " << raw;
    EXPECT_EQ(raw.find("\"urls\""), std::string::npos) << coding;
  }

  // Sound requests on a kept-alive connection still work, and the service is unharmed.
  std::string two = "GET /health HTTP/1.1\r\n" + host + "\r\nGET /health HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n";
  EXPECT_EQ(count_of(exchange(server->port(), two), "HTTP/1.1 200"), 2);
}

TEST_F(DemoShop, OnlyConfiguredHostNamesAreServed) {
  const std::string port = std::to_string(server->port());
  // A page on a name its owner re-pointed at this machine (DNS rebinding).
  auto evil = server->get("/business/me", token, {{"Host", "evil.test:" + port}, {"Origin", "http://evil.test:" + port}});
  EXPECT_EQ(evil.status, 421);
  EXPECT_FALSE(evil.has_header("access-control-allow-origin"));
  EXPECT_EQ(server->get("/health", "", {{"Host", "evil.test"}, {"Origin", "http://evil.test"}}).status, 421);
  EXPECT_EQ(server->get("/signin", "", {{"Host", "evil.test"}}).status, 421);
  auto upgrade = exchange(server->port(), "GET /pos/ws?token=" + token + " HTTP/1.1\r\nHost: evil.test\r\nUpgrade: websocket\r\n"
                                          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                          "Sec-WebSocket-Version: 13\r\nOrigin: http://evil.test\r\n\r\n");
  EXPECT_EQ(parse_response(upgrade).status, 421);

  // Numeric addresses and localhost, with or without the port, as before.
  for (const std::string& h : std::vector<std::string>{"127.0.0.1:" + port, "127.0.0.1", "127.0.0.2:" + port, "[::1]:" + port,
                                                      "localhost:" + port, "LOCALHOST"}) {
    auto r = server->get("/business/me", token, {{"Host", h}, {"Origin", "http://" + h}});
    EXPECT_EQ(r.status, 200) << h;
    EXPECT_EQ(r.header("access-control-allow-origin"), "http://" + h) << h;
  }
  for (const std::string h : {"evil.test", "127.0.0.1.evil.test", "[::1", "127.0.0.1:80x", "pos.shop.test"})
    EXPECT_EQ(server->get("/health", "", {{"Host", h}}).status, 421) << h;

  // Configured names: --host-name, and the names in the public address and allowed origins.
  server->stop();
  Server named(dir.path(), {"--host-name", "pos.shop.test", "--allowed-origin", "https://office.shop.test"});
  for (const std::string h : {"pos.shop.test", "POS.shop.test:8080", "office.shop.test", "office.shop.test.:443"})
    EXPECT_EQ(named.get("/health", "", {{"Host", h}}).status, 200) << h;
  EXPECT_EQ(named.get("/health", "", {{"Host", "shop.test"}}).status, 421);
}

class Uploads : public DemoShop {
 protected:
  std::string head(const std::string& bearer, std::size_t length, const std::string& type = "image/png") {
    std::string h = "POST /upload HTTP/1.1\r\nHost: " + host_of(*server) + "\r\nContent-Type: " + type +
                    "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    if (!bearer.empty()) h += "Authorization: Bearer " + bearer + "\r\nX-Staff-Session: " + sessions[bearer] + "\r\n";
    return h + "\r\n";
  }
  // Uploads need a manager at the till: opens one on s for the demo owner's
  // sign-in, or for a business's owner after setting their first PIN.
  std::string sign_in_with_manager(Server& s, const std::string& email, const std::string& password,
                                   int64_t owner_id = 0) {
    std::string t = s.login(email, password);
    json pin = {{"location_id", 1}, {"user_id", 2}, {"pin", "1111"}};
    if (owner_id) {
      auto loc = s.send("POST", "/pos/locations", json{{"name", "Back room"}}, t);
      EXPECT_EQ(loc.status, 201) << loc.body;
      pin = {{"location_id", loc.js()["id"]}, {"user_id", owner_id}, {"pin", "4321"}};
      json first = pin;
      first["name"] = "Owner";
      first["account_password"] = password;
      auto set = s.send("POST", "/pos/users/set-pin", first, t);
      EXPECT_EQ(set.status, 200) << set.body;
    }
    auto r = s.send("POST", "/pos/users/verify-pin", pin, t);
    EXPECT_EQ(r.status, 200) << r.body;
    sessions[t] = r.js().value("staff_session", "");
    return t;
  }
  std::map<std::string, std::string> sessions;
  static std::string png(std::size_t size) {
    std::string b = "\x89PNG\r\n\x1a\n";
    b.resize(size, 'x');
    return b;
  }
};

TEST_F(Uploads, RefusedOnTheirHeadBeforeTheBodyIsSent) {
  // Only the head is sent: each answer must come without the body.
  struct Case {
    const char* name;
    std::string head;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", head("", 5 << 20), 401},
      {"bad token", head("abc.def.ghi", 5 << 20), 401},
      {"over 5 MiB", head(token, (5 << 20) + 1), 413},
      {"not an image type", head(token, 1000, "text/html"), 415},
  };
  for (const auto& c : cases) {
    auto t = Clock::now();
    auto r = parse_response(exchange(server->port(), c.head, 3000));
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_LT(ms_since(t), 1500) << c.name << " waited for a body";
  }
}

TEST_F(Uploads, ImagesMustBeWhatTheyClaim) {
  struct Case {
    std::string type, bytes;
    int status;
  };
  std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(20, 'j');
  std::string webp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + std::string(20, 'w');
  const std::vector<Case> cases = {
      {"image/png", png(100), 201},
      {"image/jpeg", jpeg, 201},
      {"image/webp", webp, 201},
      {"image/gif", "GIF87a" + std::string(10, 'g'), 201},
      {"image/svg+xml", "\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- logo -->\n<!DOCTYPE svg>\n<svg viewBox='0 0 1 1'/>", 201},
      {"image/png", jpeg, 415},
      {"image/jpeg", png(100), 415},
      {"image/gif", "<svg></svg>", 415},
      {"image/webp", "RIFF\x10\0\0\0WAVE", 415},
      {"image/svg+xml", "<html><body>hi</body></html>", 415},
      {"image/svg+xml", "<svgx/>", 415},
      {"image/svg+xml", std::string("<svg>\0</svg>", 12), 415},
      {"image/png", "\x89PNG", 415},
  };
  for (const auto& c : cases) {
    auto r = http(server->port(), "POST", "/upload", c.bytes,
                  {{"Content-Type", c.type}, {"Authorization", "Bearer " + token}, {"X-Staff-Session", staff}});
    EXPECT_EQ(r.status, c.status) << c.type << " " << c.bytes.substr(0, 12) << ": " << r.body;
  }
}

TEST_F(Uploads, EachBusinessHasAQuota) {
  server->stop();
  Server small(dir.path(), {"--upload-quota-mb", "1"});
  auto put = [&](const Server& s, const std::string& bearer, std::size_t size) {
    return http(s.port(), "POST", "/upload", png(size),
                {{"Content-Type", "image/png"}, {"Authorization", "Bearer " + bearer}, {"X-Staff-Session", sessions[bearer]}});
  };
  std::string t = sign_in_with_manager(small, kOwnerEmail, kOwnerPassword);
  ASSERT_EQ(put(small, t, 600 << 10).status, 201);
  // Refused on the declared length, before the body...
  auto early = parse_response(exchange(small.port(), head(t, 600 << 10), 3000));
  EXPECT_EQ(early.status, 413);
  EXPECT_NE(early.js()["message"].get<std::string>().find("1 MiB"), std::string::npos) << early.body;
  // ...and again when stored, whatever was declared.
  EXPECT_EQ(put(small, t, 600 << 10).status, 413);
  EXPECT_EQ(put(small, t, 300 << 10).status, 201);
  // Another business has its own.
  auto other = create_account(dir.path(), {"--email", "owner@other.test", "--name", "O", "--business", "Other"}, "Other-Pass-123");
  EXPECT_EQ(put(small, sign_in_with_manager(small, "owner@other.test", "Other-Pass-123", other), 900 << 10).status, 201);
}

TEST_F(Uploads, BodiesInFlightAreCappedAndUnreadOnesCostNoMemory) {
  server->stop();
  Server s(dir.path(), {"--bodies-in-flight-mb", "8"});
  std::string t = sign_in_with_manager(s, kOwnerEmail, kOwnerPassword);
  // One signed-in upload holds 5 MiB of the 8 while its body trickles in...
  int slow = connect_from(s.port());
  std::string h = "POST /upload HTTP/1.1\r\nHost: " + host_of(s) + "\r\nContent-Type: image/png\r\nContent-Length: " +
                  std::to_string(5 << 20) + "\r\nAuthorization: Bearer " + t + "\r\n\r\n";
  ASSERT_EQ(::send(slow, h.data(), h.size(), MSG_NOSIGNAL), static_cast<ssize_t>(h.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // ...so a second one waits its turn.
  auto busy = parse_response(exchange(s.port(), "POST /upload HTTP/1.1\r\nHost: " + host_of(s) +
                                                     "\r\nContent-Type: image/png\r\nContent-Length: 4194304\r\nAuthorization: Bearer " +
                                                     t + "\r\n\r\n",
                                      3000));
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.header("retry-after"), "2");
  ::close(slow);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(http(s.port(), "POST", "/upload", png(4 << 20),
                 {{"Content-Type", "image/png"}, {"Authorization", "Bearer " + t}, {"X-Staff-Session", sessions[t]}})
                .status,
            201);

  // 100 connections pushing 5 MiB without a token are refused on their head:
  // memory barely moves.
  double before = rss_mib(s.pid());
  std::vector<std::future<int>> floods;
  std::string body = png(5 << 20);
  for (int i = 0; i < 100; ++i)
    floods.push_back(std::async(std::launch::async, [&] {
      return parse_response(exchange(s.port(), head("", body.size()) + body, 10000)).status;
    }));
  double peak = before;
  for (auto& f : floods) {
    peak = std::max(peak, rss_mib(s.pid()));
    EXPECT_EQ(f.get(), 401);
  }
  std::printf("[ figures ] memory under 100 unsigned 5 MiB uploads: %.0f MiB before, %.0f MiB at most\n", before, peak);
  EXPECT_LT(peak - before, 64);
}

TEST_F(DemoShop, ConnectionFloodsLeaveRoomForHealthChecks) {
  server->stop();
  Server s(dir.path(), {"--max-connections", "300", "--max-connections-per-address", "100", "--quiet"});
  std::vector<int> held;
  // One address gets its share and no more.
  for (int i = 0; i < 100; ++i) held.push_back(connect_from(s.port(), "127.0.0.2"));
  int extra = connect_from(s.port(), "127.0.0.2");
  EXPECT_TRUE(closed_by_server(extra, 2000)) << "a 101st connection from one address stays open";
  ::close(extra);
  // Many addresses fill the service: idle connections make way, oldest first.
  for (int a = 3; a < 9; ++a)
    for (int i = 0; i < 100; ++i) held.push_back(connect_from(s.port(), "127.0.0." + std::to_string(a)));
  auto t = Clock::now();
  auto health = http(s.port(), "GET", "/health");
  double ms = ms_since(t);
  EXPECT_EQ(health.status, 200);
  std::printf("[ figures ] /health with %zu idle connections opened (cap 300): %.1f ms\n", held.size(), ms);
  EXPECT_LT(ms, 1000);
  EXPECT_TRUE(closed_by_server(held.front(), 2000)) << "the oldest idle connection was kept";
  for (int fd : held) ::close(fd);

  // Out of descriptors with nothing idle to close: the listener waits
  // instead of spinning on a connection it cannot take, and takes it once
  // descriptors are back.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the closed ones are gone
  // The lowest free descriptor number as the limit: the next one is over it.
  std::set<std::size_t> used;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(s.pid()) + "/fd"))
    used.insert(std::stoul(e.path().filename().string()));
  std::size_t open_now = 0;
  while (used.contains(open_now)) ++open_now;
  rlimit before{};
  ASSERT_EQ(::prlimit(s.pid(), RLIMIT_NOFILE, nullptr, &before), 0);
  rlimit none{open_now, before.rlim_max};
  ASSERT_EQ(::prlimit(s.pid(), RLIMIT_NOFILE, &none, nullptr), 0);
  auto waiting = std::async(std::launch::async, [&] { return parse_response(exchange(s.port(), "GET /health HTTP/1.1\r\nHost: " + host_of(s) + "\r\nConnection: close\r\n\r\n", 10000)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double cpu = cpu_seconds(s.pid());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  double spent = cpu_seconds(s.pid()) - cpu;
  t = Clock::now();
  ASSERT_EQ(::prlimit(s.pid(), RLIMIT_NOFILE, &before, nullptr), 0);
  EXPECT_EQ(waiting.get().status, 200) << s.log().substr(s.log().size() > 2000 ? s.log().size() - 2000 : 0);
  std::printf("[ figures ] out of descriptors: %.2f s CPU in 2 s; answered %.0f ms after they were back\n", spent, ms_since(t));
  EXPECT_LT(spent, 0.3);
  EXPECT_LT(ms_since(t), 1500);
  EXPECT_NE(s.log().find("backing off"), std::string::npos);
}

// A request head whose body follows later, or never.
std::string post_head(const Server& s, const std::string& path, std::size_t length, const std::string& bearer = "") {
  std::string h = "POST " + path + " HTTP/1.1\r\nHost: " + host_of(s) + "\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(length) + "\r\n";
  if (!bearer.empty()) h += "Authorization: Bearer " + bearer + "\r\n";
  return h + "\r\n";
}

// Opens n connections from source, each sending head and one byte of its body.
std::vector<int> open_bodies(const Server& s, int n, const std::string& source, const std::string& head) {
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    int fd = connect_from(s.port(), source);
    std::string start = head + "{";
    EXPECT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(start.size()));
    fds.push_back(fd);
  }
  return fds;
}

// Waits until `want` of the connections have been answered (or closed), for
// at most timeout_ms; returns the status of each answered one (0: closed
// without an answer).
std::map<int, int> answers(const std::vector<int>& fds, std::size_t want, int timeout_ms) {
  std::map<int, int> out;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out.size() < want && Clock::now() < deadline) {
    std::vector<pollfd> waiting;
    for (int fd : fds)
      if (!out.contains(fd)) waiting.push_back({fd, POLLIN, 0});
    if (::poll(waiting.data(), waiting.size(), 100) <= 0) continue;
    for (const auto& p : waiting) {
      if (!p.revents) continue;
      char buf[4096];
      ssize_t n = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
      out[p.fd] = n > 0 ? parse_response(std::string(buf, static_cast<std::size_t>(n))).status : 0;
    }
  }
  return out;
}

int count_status(const std::map<int, int>& answered, int status) {
  return static_cast<int>(std::count_if(answered.begin(), answered.end(), [&](const auto& kv) { return kv.second == status; }));
}

// The owner signed in at a till with the demo manager's staff session.
std::string till_sign_in(Server& s) {
  std::string t = s.login(kOwnerEmail, kOwnerPassword);
  auto m = s.send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 2}, {"pin", "1111"}}, t);
  EXPECT_EQ(m.status, 200) << m.body;
  s.use_staff_session(t, m.js().value("staff_session", ""));
  return t;
}

const json kEspresso = {{"location_id", 1},
                        {"type", "takeaway"},
                        {"items", json::array({{{"menu_item_id", 1}, {"name", "Espresso"}, {"quantity", 1}, {"unit_price", 2.5}}})}};

TEST_F(DemoShop, BodyFloodsLeaveTheTillsRoomToWrite) {
  server->stop();
  // Slow bodies are not cut off here: the flood must hold while the till writes.
  Server s(dir.path(), {"--bodies-in-flight-mb", "8", "--slow-body-seconds", "600", "--quiet"});
  std::string t = till_sign_in(s);
  std::vector<int> all;
  struct CloseAll {
    std::vector<int>& fds;
    ~CloseAll() {
      for (int fd : fds) ::close(fd);
    }
  } close_all{all};
  auto keep = [&](const std::vector<int>& fds) { all.insert(all.end(), fds.begin(), fds.end()); return fds; };

  // A stranger's body over a few KiB is refused on its head, before memory
  // is set aside for it: a sign-in's body that large is no sign-in, and a
  // route that needs a token says so at once.
  auto big = keep(open_bodies(s, 12, "127.0.0.3", post_head(s, "/auth/login", 1 << 20)));
  auto no_token = keep(open_bodies(s, 4, "127.0.0.3", post_head(s, "/pos/orders", 100000)));
  auto refused = answers(big, big.size(), 5000);
  EXPECT_EQ(count_status(refused, 413), 12);
  auto unsigned_write = answers(no_token, no_token.size(), 5000);
  EXPECT_EQ(count_status(unsigned_write, 401), 4);

  // What may be held is held slowly: one address with a token (a stolen
  // one, or a broken till) gets its share of the 8 MiB (5 MiB, one upload)...
  auto signed_slow = keep(open_bodies(s, 12, "127.0.0.2", post_head(s, "/pos/orders", 1 << 20, t)));
  // ...and strangers from 20 addresses sending sign-in sized bodies get an
  // eighth of it (65 of 16,000 bytes).
  std::vector<int> strangers;
  for (int a = 10; a < 30; ++a) {
    auto fds = keep(open_bodies(s, 5, "127.0.0." + std::to_string(a), post_head(s, "/auth/login", 16000)));
    strangers.insert(strangers.end(), fds.begin(), fds.end());
  }
  auto busy_signed = answers(signed_slow, 7, 5000);
  auto busy_strangers = answers(strangers, strangers.size() - 65, 5000);
  EXPECT_EQ(count_status(busy_signed, 503), 7);
  EXPECT_EQ(count_status(busy_strangers, 503), static_cast<int>(strangers.size()) - 65);

  // The till at its own address still writes.
  auto order = s.send("POST", "/pos/orders", kEspresso, t);
  EXPECT_EQ(order.status, 201) << order.body;
  // The held bodies were still held meanwhile.
  EXPECT_EQ(answers(signed_slow, signed_slow.size(), 200).size(), 7u);
}

TEST_F(DemoShop, BodiesSlowerThanTheMinimumRateAreCutOff) {
  server->stop();
  Server s(dir.path(), {"--slow-body-seconds", "1", "--quiet"});
  std::string t = till_sign_in(s);
  // A byte every 200 ms, signed in or not: both are cut off once their
  // second of grace is over.
  std::vector<int> slow = {connect_from(s.port(), "127.0.0.2"), connect_from(s.port(), "127.0.0.3")};
  std::vector<std::string> heads = {post_head(s, "/pos/orders", 100000, t), post_head(s, "/auth/login", 10000)};
  for (std::size_t i = 0; i < slow.size(); ++i)
    ASSERT_EQ(::send(slow[i], heads[i].data(), heads[i].size(), MSG_NOSIGNAL), static_cast<ssize_t>(heads[i].size()));
  std::set<int> open(slow.begin(), slow.end());
  auto started = Clock::now();
  while (!open.empty() && ms_since(started) < 30000) {
    for (auto it = open.begin(); it != open.end();) {
      bool gone = ::send(*it, " ", 1, MSG_NOSIGNAL) != 1 || closed_by_server(*it, 0);
      it = gone ? open.erase(it) : std::next(it);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(open.empty()) << open.size() << " slow bodies still being read after " << ms_since(started) << " ms";
  std::printf("[ figures ] slow bodies cut off after %.0f ms (grace 1 s)\n", ms_since(started));
  for (int fd : slow) ::close(fd);
  // A body that arrives at a till's pace is read as always.
  EXPECT_EQ(s.send("POST", "/pos/orders", kEspresso, t).status, 201);
}

// Wrong passwords for the owner from 200 addresses: the account's budget
// holds whatever the address, and a device that signed in before still
// signs in, through the script sign-in and the form alike.
TEST_F(DemoShop, SignInFloodFromManyAddressesKeepsTheOwnersBudgetAndDevice) {
  auto first = server->send("POST", "/auth/login", json{{"email", kOwnerEmail}, {"password", kOwnerPassword}});
  ASSERT_EQ(first.status, 200) << first.body;
  std::string device = first.js().value("device_token", "");
  ASSERT_FALSE(device.empty()) << first.body;
  // The form hands a device cookie over with either hand-over; only sign-in reads it.
  std::string form = "email=owner%40demo.halvo.test&password=" + halvo_server::url_encode(kOwnerPassword) + "&return_to=halvo%3A%2F%2Flocalhost%2F";
  auto desk = http(server->port(), "POST", "/signin", form, {{"Content-Type", "application/x-www-form-urlencoded"}});
  ASSERT_EQ(desk.status, 303) << desk.body;
  std::string cookie = desk.header("set-cookie");
  EXPECT_EQ(cookie.rfind("halvo_device=", 0), 0u) << cookie;
  for (const char* attr : {"; Path=/signin", "; HttpOnly", "; SameSite=Strict"})
    EXPECT_NE(cookie.find(attr), std::string::npos) << attr << " in " << cookie;
  std::string desk_device = cookie.substr(0, cookie.find(';'));

  std::atomic<int> hashed{0}, refused{0}, other{0};
  auto started = Clock::now();
  std::vector<std::thread> flood;
  for (int i = 0; i < 200; ++i)
    flood.emplace_back([&, i] {
      std::string body = json{{"email", kOwnerEmail}, {"password", "guess-" + std::to_string(i)}}.dump();
      std::string raw = "POST /auth/login HTTP/1.1\r\nHost: " + host_of(*server) +
                        "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
      for (int k = 0; k < 2; ++k) {
        int status = parse_response(exchange(server->port(), raw, 20000, "127.0.0." + std::to_string(2 + i))).status;
        ++(status == 401 ? hashed : status == 429 ? refused : other);
      }
    });
  // Once the budget is spent, during the flood: the till that signed in
  // before gets in; a made-up device token does not help.
  auto wait_from = Clock::now();
  while (refused == 0 && ms_since(wait_from) < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(refused.load(), 0);
  auto during = server->send("POST", "/auth/login", json{{"email", kOwnerEmail}, {"password", kOwnerPassword}, {"device_token", device}});
  EXPECT_EQ(during.status, 200) << during.body;
  EXPECT_EQ(during.js().value("device_token", ""), device);
  std::string forged = std::string(43, 'A');
  EXPECT_EQ(server->send("POST", "/auth/login", json{{"email", kOwnerEmail}, {"password", kOwnerPassword}, {"device_token", forged}}).status, 429);
  auto desk_during = http(server->port(), "POST", "/signin", form,
                          {{"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", "theme=dark; " + desk_device}});
  EXPECT_EQ(desk_during.status, 303) << desk_during.body;
  for (auto& th : flood) th.join();
  double seconds = ms_since(started) / 1000;

  std::printf("[ figures ] 400 wrong sign-ins from 200 addresses in %.1f s: %d hashed, %d refused before hashing, %d other\n",
              seconds, hashed.load(), refused.load(), other.load());
  EXPECT_EQ(other.load(), 0);
  // 10 at once, then one every 30 s (right passwords give theirs back).
  EXPECT_LE(hashed.load(), 10 + static_cast<int>(seconds / 30) + 1);
  // The same right password from a device the service does not know waits
  // like everyone else (unless the budget has earned a try back meanwhile).
  if (seconds < 25) {
    EXPECT_EQ(server->send("POST", "/auth/login", json{{"email", kOwnerEmail}, {"password", kOwnerPassword}}).status, 429);
  }
}

TEST_F(DemoShop, ConcurrentMenuEditsKeepEveryChange) {
  auto item = [&] {
    auto items = server->get("/pos/menu-items", token).js()["items"];
    for (const auto& m : items)
      if (m["id"] == 1) return m;
    return json();
  };
  for (int trial = 0; trial < 30; ++trial) {
    auto price = std::async(std::launch::async, [&] {
      return server->send("PUT", "/pos/menu-items/1", json{{"price", 10 + trial}}, token).status;
    });
    auto name = std::async(std::launch::async, [&] {
      return server->send("PUT", "/pos/menu-items/1", json{{"name", "Espresso " + std::to_string(trial)}}, token).status;
    });
    ASSERT_EQ(price.get(), 200);
    ASSERT_EQ(name.get(), 200);
    auto m = item();
    EXPECT_EQ(m["price"], 10 + trial) << "trial " << trial;
    EXPECT_EQ(m["name"], "Espresso " + std::to_string(trial)) << "trial " << trial;
  }
}

// The demo shop with real password and PIN hashing (argon2id at its
// interactive cost), as a shop runs it.
class RealCost : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<Server>(dir.path(), std::vector<std::string>{"--seed", "demo", "--demo-password", kOwnerPassword,
                                                                           "--hash-cost", "interactive", "--quiet"});
    token = server->login(kOwnerEmail, kOwnerPassword);
    // Staff edits need a manager at the till: Maria (1111).
    auto m = server->send("POST", "/pos/users/verify-pin", json{{"location_id", 1}, {"user_id", 2}, {"pin", "1111"}}, token);
    ASSERT_EQ(m.status, 200) << m.body;
    server->use_staff_session(token, m.js().value("staff_session", ""));
  }
  TempDir dir;
  std::unique_ptr<Server> server;
  std::string token;
};

TEST_F(RealCost, SignInFloodLeavesPinChecksAndTheOwnerAlone) {
  json pin = {{"location_id", 1}, {"user_id", 2}, {"pin", "1111"}};
  // The owner's till has signed in before.
  auto before = server->send("POST", "/auth/login", json{{"email", kOwnerEmail}, {"password", kOwnerPassword}});
  ASSERT_EQ(before.status, 200) << before.body;
  std::string device = before.js().value("device_token", "");
  auto pin_check_ms = [&] {
    auto t = Clock::now();
    auto r = server->send("POST", "/pos/users/verify-pin", pin, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return ms_since(t);
  };
  // The same check with no flood, on this machine as loaded as it is now.
  std::vector<double> quiet_ms;
  for (int i = 0; i < 3; ++i) quiet_ms.push_back(pin_check_ms());
  std::sort(quiet_ms.begin(), quiet_ms.end());

  // 200 connections over 20 addresses, none signed in, each sending wrong
  // passwords (for the owner and for strangers) as fast as it is answered.
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0}, refused{0}, unanswered{0};
  std::vector<std::thread> flood;
  // Should anything below throw, the flood still stops and is joined.
  struct JoinFlood {
    std::atomic<bool>& stop;
    std::vector<std::thread>& threads;
    ~JoinFlood() {
      stop = true;
      for (auto& th : threads)
        if (th.joinable()) th.join();
    }
  } join_flood{stop, flood};
  for (int i = 0; i < 200; ++i)
    flood.emplace_back([&, i] {
      std::string from = "127.0.0." + std::to_string(2 + i % 20);
      std::string email = i % 2 ? kOwnerEmail : "stranger" + std::to_string(i) + "@demo.halvo.test";
      std::string body = json{{"email", email}, {"password", "guess-" + std::to_string(i)}}.dump();
      std::string raw = "POST /auth/login HTTP/1.1\r\nHost: " + host_of(*server) +
                        "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
      while (!stop) {
        int status = parse_response(exchange(server->port(), raw, 20000, from)).status;
        if (status == 0) {
          ++unanswered;  // the flood's own client gave up or was cut off
          continue;
        }
        ++answered;
        if (status == 429) ++refused;
        EXPECT_TRUE(status == 401 || status == 429) << status;
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::vector<double> pin_ms;
  for (int i = 0; i < 5; ++i) pin_ms.push_back(pin_check_ms());
  auto t = Clock::now();
  auto owner =
      server->send("POST", "/auth/login", json{{"email", kOwnerEmail}, {"password", kOwnerPassword}, {"device_token", device}});
  double owner_ms = ms_since(t);
  EXPECT_EQ(owner.status, 200) << owner.body;
  stop = true;
  for (auto& th : flood) th.join();
  flood.clear();

  std::sort(pin_ms.begin(), pin_ms.end());
  std::printf("[ figures ] under a 200-connection sign-in flood (%d answered, %d refused before hashing, %d not "
              "answered): correct PIN %.0f / %.0f / %.0f ms (min / median / max; %.0f ms without the flood), owner "
              "sign-in %.0f ms\n",
              answered.load(), refused.load(), unanswered.load(), pin_ms.front(), pin_ms[2], pin_ms.back(), quiet_ms[1], owner_ms);
  // Within a second; on a machine so busy that a lone check takes longer,
  // within a few lone checks (queued behind the flood's hashes it would take
  // many).
  EXPECT_LT(pin_ms[2], std::max(1000.0, 5 * quiet_ms[1]));
  EXPECT_GT(refused.load(), answered.load() / 2);
}

TEST_F(RealCost, PinResetRacingADeactivationKeepsThePersonInactive) {
  auto users = server->get("/pos/users?location_id=1", token).js()["users"];
  auto carlos = *std::find_if(users.begin(), users.end(), [](const json& u) { return u["name"] == "Carlos Cashier"; });
  int64_t id = carlos["id"];
  for (int trial = 0; trial < 3; ++trial) {
    ASSERT_EQ(server->send("PATCH", "/pos/users/update", json{{"id", id}, {"is_active", true}}, token).status, 200);
    // The reset hashes for a while; the deactivation lands meanwhile.
    auto reset = std::async(std::launch::async, [&] {
      return server->send("PATCH", "/pos/users/update", json{{"id", id}, {"pin", "5" + std::to_string(100 + trial)}}, token);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(server->send("PATCH", "/pos/users/deactivate", json{{"id", id}}, token).status, 200);
    auto r = reset.get();
    ASSERT_EQ(r.status, 200) << r.body;
    auto now = server->get("/pos/users?location_id=1", token).js()["users"];
    for (const auto& u : now)
      if (u["id"] == id) {
        EXPECT_FALSE(u["is_active"].get<bool>()) << "trial " << trial;
      }
  }
}

}  // namespace
}  // namespace halvo_test
