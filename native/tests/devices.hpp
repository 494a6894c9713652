#pragma once
// Small fake network devices on loopback addresses: each accepted connection
// is served by a script of reads and writes, and what it read is kept.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"

namespace halvo_pos::test {

// Reads until the peer closes (or 5 s pass); gives everything read.
inline Bytes read_to_end(int fd) {
  Bytes got;
  std::uint8_t buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

// Reads until `count` bytes or the text `until` have arrived (or the peer closes).
inline Bytes read_request(int fd, std::size_t count, std::string_view until = {}) {
  Bytes got;
  std::uint8_t buf[512];
  while (got.size() < count) {
    if (!until.empty() && std::string_view(reinterpret_cast<const char*>(got.data()), got.size()).find(until) !=
                              std::string_view::npos) {
      break;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

inline void send_text(int fd, std::string_view s) { (void)!::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

class FakeDevice {
 public:
  // Serves one connection; gives what it read from it.
  using Script = std::function<Bytes(int fd)>;

  // Takes over a listening socket from listen_on().
  FakeDevice(std::string address, int listen_fd, Script script)
      : address_(std::move(address)), fd_(listen_fd), port_(bound_port(listen_fd)), script_(std::move(script)) {
    if (::pipe(stop_) != 0) throw std::runtime_error("pipe failed");
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  // Listens on 127.0.0.1 on a port of the system's choice.
  explicit FakeDevice(Script script) : FakeDevice("127.0.0.1", *listen_on("127.0.0.1", 0), std::move(script)) {}

  ~FakeDevice() {
    (void)!::write(stop_[1], "x", 1);
    acceptor_.join();
    for (auto& t : servers_) t.join();
    ::close(fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }

  // What each finished connection read, in the order they finished.
  std::vector<Bytes> received() const {
    std::lock_guard g(lock_);
    return received_;
  }

  // Waits (up to 5 s) until `count` connections have been served.
  std::vector<Bytes> received_after(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard g(lock_);
        if (received_.size() >= count) return received_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return received();
  }

  // Common device behaviours.
  static Script silent() {
    return [](int fd) { return read_to_end(fd); };
  }
  static Script hang_up() {
    return [](int) { return Bytes{}; };
  }
  // Reads a request of `count` bytes, answers `reply`, then waits for the peer to go.
  static Script answer(std::size_t count, std::string reply) {
    return [count, reply](int fd) {
      Bytes got = read_request(fd, count);
      send_text(fd, reply);
      Bytes rest = read_to_end(fd);
      got.insert(got.end(), rest.begin(), rest.end());
      return got;
    };
  }
  // Reads an HTTP request head, answers `reply` and closes.
  static Script http(std::string reply) {
    return [reply](int fd) {
      Bytes got = read_request(fd, 4096, "\r\n\r\n");
      send_text(fd, reply);
      return got;
    };
  }

 private:
  void accept_loop() {
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      servers_.emplace_back([this, c] {
        Bytes got = script_(c);
        ::close(c);
        std::lock_guard g(lock_);
        received_.push_back(std::move(got));
      });
    }
  }

  std::string address_;
  int fd_;
  std::uint16_t port_;
  Script script_;
  int stop_[2] = {-1, -1};
  std::thread acceptor_;
  std::vector<std::thread> servers_;
  mutable std::mutex lock_;
  std::vector<Bytes> received_;
};

// Devices on one loopback host, on the first address of `candidates` where
// every port is free (another test run may hold some of them).
inline std::vector<std::unique_ptr<FakeDevice>> devices_on_free_host(
    const std::vector<int>& candidates, const std::vector<std::pair<std::uint16_t, FakeDevice::Script>>& ports) {
  for (const int last : candidates) {
    const std::string address = "127.0.0." + std::to_string(last);
    std::vector<int> fds;
    for (const auto& [port, script] : ports) {
      auto fd = listen_on(address, port);
      if (!fd) break;
      fds.push_back(*fd);
    }
    if (fds.size() != ports.size()) {
      for (const int fd : fds) ::close(fd);
      continue;
    }
    std::vector<std::unique_ptr<FakeDevice>> out;
    for (std::size_t i = 0; i < ports.size(); ++i) out.push_back(std::make_unique<FakeDevice>(address, fds[i], ports[i].second));
    return out;
  }
  throw std::runtime_error("no free loopback address for the fake devices");
}

inline std::vector<int> octets(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

}  // namespace halvo_pos::test
