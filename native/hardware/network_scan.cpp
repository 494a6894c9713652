/*
 * Finds open device ports without threads. Each HostScan walks brand::known_ports() row by row
 * with at most one non-blocking connect pending, and scan_all puts every pending socket into a
 * single poll until no host has rows left. advance starts connects and records any that finish at
 * once; scan_all settles a socket that became ready or whose deadline passed, then moves that host
 * to its next row. discover checks a three-octet prefix, builds hosts .1 to .254, and merges and
 * sorts their hits; scan_host runs the same loop for a single host.
 */
#include "hardware/network_scan.hpp"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <tuple>

#include "hardware/brand.hpp"
#include "transport/tcp.hpp"
#include "util/fmt.hpp"
#include "validation/text.hpp"

namespace halvo_pos::hardware::network_scan {
namespace {
using util::fmt::format;
namespace tcp = transport::tcp;
using Clock = std::chrono::steady_clock;

// discover numbers the hosts 1 to this count, so .0 and .255 of the /24 are never tried.
constexpr int kHosts = 254;

// One host's walk through the port table: at most one connect in flight, each
// bounded by the time-out from its own start, as if the host had a thread.
struct HostScan {
  std::string host;
  // Index into known_ports(); once it equals the table size the host is finished.
  std::size_t row = 0;
  // Engaged only while a connect is in flight; scan_all polls exactly these hosts.
  std::optional<tcp::Connection> pending;
  Clock::time_point deadline;
  std::vector<DiscoveredDevice> found;
};

void record(HostScan& h) {
  // Reads h.row, so it must run before the row is advanced past the port that answered.
  const auto& entry = brand::known_ports()[h.row];
  h.found.push_back({h.host, entry.port, std::string(entry.device_type),
                     format("{} at {}:{}", entry.description, h.host, entry.port)});
}

// Starts connects for the host's next rows until one is in flight or the table is done.
void advance(HostScan& h, std::chrono::milliseconds timeout) {
  const auto rows = brand::known_ports();
  for (; h.row < rows.size(); ++h.row) {
    const auto address = tcp::parse(h.host, rows[h.row].port);
    // A host that does not parse fails on every row, so the loop runs out and the host finds
    // nothing.
    if (!address) continue;
    auto attempt = tcp::begin_connect(*address);
    if (!attempt) continue;
    // The connect finished without waiting, so it is recorded and the next row is tried in the
    // same pass.
    if (!attempt->pending) {
      // Hang up at once: many printers serve one connection at a time.
      record(h);
      continue;
    }
    // Leaves h.row on the pending row; scan_all increments it once this connect is settled.
    h.pending = std::move(attempt->connection);
    h.deadline = Clock::now() + timeout;
    return;
  }
}

// Scans every host from this thread: one poll over all connects in flight.
void scan_all(std::vector<HostScan>& hosts, std::chrono::milliseconds timeout) {
  for (auto& h : hosts) advance(h, timeout);
  std::vector<pollfd> fds;
  std::vector<HostScan*> owners;
  for (;;) {
    fds.clear();
    owners.clear();
    // The poll sleeps only until the earliest deadline among pending hosts, so no host waits much
    // past its own time-out.
    auto first_deadline = Clock::time_point::max();
    for (auto& h : hosts) {
      if (!h.pending) continue;
      fds.push_back({h.pending->fd(), POLLOUT, 0});
      owners.push_back(&h);
      first_deadline = std::min(first_deadline, h.deadline);
    }
    if (fds.empty()) return;
    // Rounding up keeps a poll from waking just short of a deadline and spinning, e.g. 0.3 ms left
    // waits 1 ms rather than 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first_deadline - Clock::now());
    const int r = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
    // On EINTR r is -1, so nothing counts as ready and only expired hosts are settled before
    // polling again. Any other poll error ends the scan with the hits found so far.
    if (r < 0 && errno != EINTR) return;
    const auto now = Clock::now();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      HostScan& h = *owners[i];
      // revents also reports POLLERR and POLLHUP, so a refused connect counts as ready and
      // finish_connect decides whether it succeeded.
      const bool ready = r > 0 && fds[i].revents != 0;
      if (!ready && now < h.deadline) continue;
      if (ready && tcp::finish_connect(*h.pending)) record(h);
      h.pending.reset();
      ++h.row;
      advance(h, timeout);
    }
  }
}

// Accepts an optional '+' then decimal digits up to 255, with leading zeros allowed ("007"). The
// check after each digit stops the value from growing past 2559.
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
  // Bytes are in network order, so comparing the arrays orders addresses numerically. IPv4 fills
  // only the first four bytes and ranks 1, IPv6 ranks 2, and other text ranks 0.
  if (inet_pton(AF_INET, host.c_str(), bytes.data()) == 1) return {1, bytes};
  if (inet_pton(AF_INET6, host.c_str(), bytes.data()) == 1) return {2, bytes};
  return {0, {}};
}

}  // namespace

std::chrono::milliseconds clamp_timeout(std::uint64_t timeout_ms) {
  // For example 0 gives 50 ms and 10000 gives 5000 ms.
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(timeout_ms, 50, 5000));
}

std::vector<DiscoveredDevice> scan_host(const std::string& host, std::uint64_t timeout_ms) {
  std::vector<HostScan> hosts(1);
  hosts[0].host = host;
  scan_all(hosts, clamp_timeout(timeout_ms));
  return std::move(hosts[0].found);
}

Result<std::vector<DiscoveredDevice>> discover(std::string_view subnet_prefix, std::uint64_t timeout_ms) {
  const std::string prefix(validation::text::trim(subnet_prefix));
  if (prefix.empty()) return fail("subnet_prefix is required (e.g. \"192.168.1\")");

  std::vector<std::string_view> parts;
  // Splits at every dot and keeps empty parts, so "192.168.1." gives four parts and "192..1" gives
  // an empty octet, and both fail.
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

  std::vector<HostScan> hosts(kHosts);
  for (int n = 1; n <= kHosts; ++n) hosts[static_cast<std::size_t>(n - 1)].host = format("{}.{}", prefix, n);
  scan_all(hosts, clamp_timeout(timeout_ms));

  std::vector<DiscoveredDevice> devices;
  for (auto& h : hosts) devices.insert(devices.end(), std::make_move_iterator(h.found.begin()), std::make_move_iterator(h.found.end()));
  // Sorts by (kind, address bytes, port); the stable sort keeps collection order among hosts that
  // share a key.
  const auto key = [](const DiscoveredDevice& d) { return std::tuple_cat(host_key(d.host), std::tuple(d.port)); };
  std::stable_sort(devices.begin(), devices.end(),
                   [&key](const DiscoveredDevice& a, const DiscoveredDevice& b) { return key(a) < key(b); });
  return devices;
}

}  // namespace halvo_pos::hardware::network_scan
