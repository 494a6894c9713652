/*
 * One worker thread per address, prefix.1 to prefix.254, tries each known port in turn with
 * connect_within, which opens a non-blocking socket and waits up to timeout_ms for it to connect.
 * Each worker gathers its hits in a local list and appends them to the shared list under one
 * mutex, and only if it found any, so the lock is taken at most once per host. The scan joins
 * every worker and then gives the count of host-port pairs that accepted. Each socket is closed
 * before connect_within returns, so no connection outlives the scan.
 */
#include "thread_per_host.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/brand.hpp"

namespace bench {
namespace {

bool connect_within(const std::string& host, std::uint16_t port, int timeout_ms) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // An address inet_pton cannot parse counts as closed without opening a socket.
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (!ok && errno == EINPROGRESS) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      // Each poll waits only for the time left, rounded up, so a poll interrupted by EINTR resumes
      // with the rest of the budget instead of the whole timeout; e.g. with 300 ms and 120 ms
      // gone, the next poll gets 180 ms.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r > 0) {
        int err = 0;
        socklen_t len = sizeof err;
        ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        break;
      }
      // A timeout (r == 0) loops once more, finds no time left and stops with ok false.
      if (r < 0 && errno != EINTR) break;
    }
  }
  if (ok) {
    // The old code also switched the socket back to blocking before handing it over.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::size_t thread_per_host_scan(const std::string& prefix, int timeout_ms) {
  std::mutex lock;
  std::vector<std::pair<std::string, std::uint16_t>> found;
  std::vector<std::thread> workers;
  workers.reserve(254);
  for (int n = 1; n <= 254; ++n) {
    // Each worker owns a copy of its host string; lock, found and timeout_ms are captured by
    // reference and stay valid because every worker is joined before the function returns.
    workers.emplace_back([&, host = prefix + "." + std::to_string(n)] {
      std::vector<std::pair<std::string, std::uint16_t>> mine;
      for (const auto& row : halvo_pos::hardware::brand::known_ports()) {
        if (connect_within(host, row.port, timeout_ms)) mine.emplace_back(host, row.port);
      }
      if (mine.empty()) return;
      std::lock_guard guard(lock);
      found.insert(found.end(), mine.begin(), mine.end());
    });
  }
  for (auto& w : workers) w.join();
  return found.size();
}

}  // namespace bench
