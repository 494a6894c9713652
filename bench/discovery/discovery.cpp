// What the scan costs over the connection attempts themselves:
// discover_network_hardware on 127.0.0 (one poll loop over all hosts) and the
// thread-per-host scan it replaced, each beside a plain loop making the same
// 3,048 attempts (254 hosts x 12 ports) with non-blocking connects, in the
// same run, with nothing listening and with 20 listening devices.
//
//   bench_discovery [rounds]        (default 7; medians are printed)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher.hpp"
#include "hardware/brand.hpp"
#include "thread_per_host.hpp"

using namespace halvo_pos;
using Clock = std::chrono::steady_clock;

namespace {

// Per-attempt wait in milliseconds, shared by all three scans so their ratios compare the same
// waits; it is also sent in the JSON arguments of discover_network_hardware.
constexpr int kTimeoutMs = 300;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value so sorting leaves the caller's samples alone; for an even count it
// picks the upper middle, e.g. 4 samples give index 2. An empty vector would index out of range,
// which main prevents by running at least one round.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Listening devices that accept and hang up, on loopback addresses only.
class Devices {
 public:
  explicit Devices(int count) {
    const auto ports = hardware::brand::known_ports();
    for (int i = 0; static_cast<int>(fds_.size()) < count && i < 254 * 12; ++i) {
      const std::string host = "127.0.0." + std::to_string(20 + i / 2);
      const std::uint16_t port = ports[static_cast<std::size_t>(i % 2 == 0 ? 0 : 7)].port;  // 9100 and 631
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      int one = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port);
      inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        continue;
      }
      fds_.push_back(fd);
    }
    // One thread serves every listener and closes each accepted connection at once, so scan
    // attempts to these addresses succeed. The 50 ms poll timeout bounds how long the destructor
    // waits for stop_ to be seen.
    thread_ = std::thread([this] {
      std::vector<pollfd> p;
      for (const int fd : fds_) p.push_back({fd, POLLIN, 0});
      while (!stop_) {
        if (::poll(p.data(), p.size(), 50) <= 0) continue;
        for (const auto& q : p) {
          if (!(q.revents & POLLIN)) continue;
          // The listening sockets are non-blocking, so accept drains the backlog until it fails
          // and the loop goes back to poll.
          for (int c; (c = ::accept(q.fd, nullptr, nullptr)) >= 0;) ::close(c);
        }
      }
    });
  }
  // Stops and joins the thread before closing the descriptors, so the thread never polls a closed
  // descriptor.
  ~Devices() {
    stop_ = true;
    thread_.join();
    for (const int fd : fds_) ::close(fd);
  }
  std::size_t size() const { return fds_.size(); }

 private:
  std::vector<int> fds_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// The same attempts, one after the other, each a non-blocking connect waited
// for with poll; no threads. Gives how many connected.
int plain_loop() {
  int connected = 0;
  for (int n = 1; n <= 254; ++n) {
    const std::string host = "127.0.0." + std::to_string(n);
    for (const auto& row : hardware::brand::known_ports()) {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(row.port);
      inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      // A connect that completes at once counts without polling; one that fails at once with
      // another errno, or whose poll times out, leaves rc at -1.
      if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kTimeoutMs) == 1) {
          int err = 0;
          socklen_t len = sizeof err;
          // SO_ERROR holds the outcome of the pending connect; zero means it completed.
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
          rc = err == 0 ? 0 : -1;
        }
      }
      if (rc == 0) ++connected;
      ::close(fd);
    }
  }
  return connected;
}

// Runs the real command through the dispatcher and gives the number of entries in its result. An
// empty r means no such command and an error in *r means the command failed; both end the process.
std::size_t discover() {
  const auto r = dispatcher::dispatch_text(
      "discover_network_hardware", R"({"subnetPrefix":"127.0.0","timeoutMs":)" + std::to_string(kTimeoutMs) + "}");
  if (!r || !*r) {
    std::fprintf(stderr, "discover failed: %s\n", r ? r->error().c_str() : "no command");
    std::exit(1);
  }
  return (*r)->size();
}

void scenario(const char* title, int rounds) {
  std::vector<double> scan, before, loop;
  std::size_t found = 0, found_before = 0;
  int connected = 0;
  // Each round times the three scans back to back in the same order; found, found_before and
  // connected keep only the last round's counts.
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    found = discover();
    scan.push_back(ms_since(start));
    start = Clock::now();
    found_before = bench::thread_per_host_scan("127.0.0", kTimeoutMs);
    before.push_back(ms_since(start));
    start = Clock::now();
    connected = plain_loop();
    loop.push_back(ms_since(start));
  }
  // Each ratio divides a scan's median by the plain loop's, so 1.00 means the scan costs no more
  // than the attempts themselves.
  const double s = median(scan), b = median(before), l = median(loop);
  std::printf("%s\n", title);
  std::printf("  plain loop            %8.1f ms (%d connected)\n", l, connected);
  std::printf("  before: thread/host   %8.1f ms (%zu found)   ratio %.2f\n", b, found_before, b / l);
  std::printf("  after: one poll loop  %8.1f ms (%zu found)   ratio %.2f\n", s, found, s / l);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for a non-number, which max raises to 1 round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::printf("discover_network_hardware 127.0.0, timeoutMs %d, 3048 attempts each, median of %d rounds\n", kTimeoutMs,
              rounds);
  scenario("nothing listening:", rounds);
  // Listeners are created only after the first scenario, so that one runs with nothing listening;
  // they stay up until main returns.
  Devices devices(20);
  char title[64];
  // The title reports how many listeners actually bound, not the 20 requested.
  std::snprintf(title, sizeof title, "%zu listeners:", devices.size());
  scenario(title, rounds);
  return 0;
}
