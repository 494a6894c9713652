#include "hardware/network_scan.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

#include "hardware/brand.hpp"
#include "hardware/socket.hpp"
#include "util/fmt.hpp"
#include "validation/text.hpp"

namespace halvo_pos::hardware::network_scan {
namespace {
using util::fmt::format;

constexpr int kHosts = 254;

// Only what the workers share: the hits and whether a worker died while
// appending to them. `faulted` has one slot per worker, each written by its
// own worker only and read after that worker was joined.
struct Shared {
  std::mutex lock;
  std::vector<DiscoveredDevice> devices;
  bool poisoned = false;
  std::array<bool, kHosts> faulted{};
};

void scan_worker(const std::shared_ptr<Shared>& shared, std::size_t index, const std::string& host,
                 std::uint64_t timeout_ms) {
  try {
    auto found = scan_host(host, timeout_ms);
    if (found.empty()) return;
    std::lock_guard guard(shared->lock);
    try {
      shared->devices.insert(shared->devices.end(), std::make_move_iterator(found.begin()),
                             std::make_move_iterator(found.end()));
    } catch (...) {
      shared->poisoned = true;
      throw;
    }
  } catch (...) {
    shared->faulted[index] = true;
  }
}

bool is_octet(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return false;
  unsigned value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return false;
  }
  return true;
}

// Addresses order numerically; text that is no address goes first.
std::tuple<int, std::array<std::uint8_t, 16>> host_key(const std::string& host) {
  std::array<std::uint8_t, 16> bytes{};
  if (inet_pton(AF_INET, host.c_str(), bytes.data()) == 1) return {1, bytes};
  if (inet_pton(AF_INET6, host.c_str(), bytes.data()) == 1) return {2, bytes};
  return {0, {}};
}

}  // namespace

std::chrono::milliseconds clamp_timeout(std::uint64_t timeout_ms) {
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(timeout_ms, 50, 5000));
}

std::vector<DiscoveredDevice> scan_host(const std::string& host, std::uint64_t timeout_ms) {
  const auto timeout = clamp_timeout(timeout_ms);
  std::vector<DiscoveredDevice> found;
  for (const auto& row : brand::known_ports()) {
    const auto address = socket::parse(host, row.port);
    if (!address) continue;
    // Connect and hang up at once: many printers serve one connection at a time.
    if (!socket::connect_within(*address, timeout)) continue;
    found.push_back({host, row.port, std::string(row.device_type), format("{} at {}:{}", row.description, host, row.port)});
  }
  return found;
}

Result<std::vector<DiscoveredDevice>> discover(std::string_view subnet_prefix, std::uint64_t timeout_ms) {
  const std::string prefix(validation::text::trim(subnet_prefix));
  if (prefix.empty()) return fail("subnet_prefix is required (e.g. \"192.168.1\")");

  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = prefix.find('.', start);
    parts.push_back(std::string_view(prefix).substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return fail(format("Invalid subnet prefix '{}' - expected format: \"192.168.1\"", prefix));
  for (const auto part : parts) {
    if (!is_octet(part)) return fail(format("Invalid subnet prefix '{}' - octet '{}' is not 0-255", prefix, part));
  }

  auto shared = std::make_shared<Shared>();
  std::vector<std::thread> workers;
  workers.reserve(kHosts);
  const auto release = [&workers](std::size_t from) {
    for (std::size_t i = from; i < workers.size(); ++i) workers[i].detach();
  };
  for (int n = 1; n <= kHosts; ++n) {
    try {
      workers.emplace_back([shared, index = static_cast<std::size_t>(n - 1), host = format("{}.{}", prefix, n),
                            timeout_ms]() mutable {
        scan_worker(shared, index, host, timeout_ms);
        shared.reset();
      });
    } catch (...) {
      // Workers already running keep their own reference and finish alone.
      release(0);
      return fail("failed to spawn thread");
    }
  }
  for (std::size_t i = 0; i < workers.size(); ++i) {
    workers[i].join();
    if (shared->faulted[i]) {
      release(i + 1);
      return fail("Thread panicked during subnet scan");
    }
  }
  if (shared.use_count() != 1) return fail("Internal scan error: arc still held");
  if (shared->poisoned) return fail("Mutex poisoned");

  std::vector<DiscoveredDevice> devices = std::move(shared->devices);
  const auto key = [](const DiscoveredDevice& d) { return std::tuple_cat(host_key(d.host), std::tuple(d.port)); };
  std::stable_sort(devices.begin(), devices.end(),
                   [&key](const DiscoveredDevice& a, const DiscoveredDevice& b) { return key(a) < key(b); });
  return devices;
}

}  // namespace halvo_pos::hardware::network_scan
