// Network discovery, only ever on the loopback prefix 127.0.0: fake devices
// are listeners bound to 127.0.0.x addresses on the known device ports.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "devices.hpp"
#include "dispatcher.hpp"
#include "hardware/network_scan.hpp"

using namespace halvo_pos;
using namespace halvo_pos::test;
using namespace std::chrono_literals;
using hardware::network_scan::DiscoveredDevice;

namespace {

using Devices = std::vector<std::unique_ptr<FakeDevice>>;

// Only what our own fake devices produced: other programs may listen on
// loopback too.
std::vector<DiscoveredDevice> ours(const std::vector<DiscoveredDevice>& found, const std::vector<const Devices*>& hosts) {
  // Collects the address and port of each of our fakes, then keeps the found devices whose host
  // and port are among them, in the order found.
  std::set<std::pair<std::string, std::uint16_t>> mine;
  for (const auto* host : hosts) {
    for (const auto& d : *host) mine.insert({d->address(), d->port()});
  }
  std::vector<DiscoveredDevice> out;
  for (const auto& d : found) {
    if (mine.count({d.host, d.port})) out.push_back(d);
  }
  return out;
}

DiscoveredDevice expect(const std::string& host, std::uint16_t port, std::string type, const std::string& description) {
  return {host, port, std::move(type), description + " at " + host + ":" + std::to_string(port)};
}

// Every port gets the silent script, which only reads, so any byte the scan sent would show up in
// that fake's received().
std::vector<std::pair<std::uint16_t, FakeDevice::Script>> quiet(std::initializer_list<std::uint16_t> ports) {
  std::vector<std::pair<std::uint16_t, FakeDevice::Script>> out;
  for (const auto p : ports) out.push_back({p, FakeDevice::silent()});
  return out;
}

}  // namespace

TEST(Discovery, FindsLabelsAndSortsOpenPortsWithoutSendingAnything) {
  // One host of one, two and three digits: text order would put .10 first.
  std::vector<int> one_digit = octets(2, 9), two_digits = octets(10, 99), three_digits = octets(100, 199);
  // After these two lines the list is again 10 through 99, with .10 tried first.
  two_digits.erase(two_digits.begin() + 1, two_digits.end());  // .10 first, then others
  for (int i = 11; i <= 99; ++i) two_digits.push_back(i);
  // Each group lands on the first address where all its ports are free, so a, b and c are three
  // hosts, and each group's first device gives that host's address.
  const Devices a = devices_on_free_host(one_digit, quiet({9100, 631, 515}));
  const Devices b = devices_on_free_host(two_digits, quiet({9101, 9102}));
  const Devices c = devices_on_free_host(three_digits, quiet({4999, 9200, 8043}));
  const std::string ha = a[0]->address(), hb = b[0]->address(), hc = c[0]->address();
  // Network and broadcast addresses of the /24 are never tried.
  std::vector<std::unique_ptr<FakeDevice>> edges;
  for (const std::string edge : {"127.0.0.0", "127.0.0.255"}) {
    // Listeners on the /24's first and last addresses exist only where binding succeeds; the scan
    // must not connect to them.
    if (auto fd = listen_on(edge, 9100)) edges.push_back(std::make_unique<FakeDevice>(edge, *fd, FakeDevice::silent()));
  }

  // Spaces and a tab around the prefix are trimmed; the scan runs with a 300 ms time-out.
  const auto found = hardware::network_scan::discover(" \t127.0.0 ", 300);
  ASSERT_TRUE(found) << found.error();
  // Within a host the ports come in ascending order, and the label depends on the port: 9101 and
  // 9102 are told apart, 9200 is the alternate KDS port and 8043 the HTTPS one.
  EXPECT_EQ(ours(*found, {&a, &b, &c}),
            (std::vector<DiscoveredDevice>{
                expect(ha, 515, "network_lpr", "LPR/LPD line printer"),
                expect(ha, 631, "network_ipp", "IPP network printer"),
                expect(ha, 9100, "thermal_escpos", "Thermal/ESC-POS or raw receipt printer"),
                expect(hb, 9101, "star_micronics", "Star Micronics receipt printer (port 2)"),
                expect(hb, 9102, "star_micronics", "Star Micronics receipt printer (port 3)"),
                expect(hc, 4999, "kds", "Kitchen Display System"),
                expect(hc, 8043, "epson_epos", "Epson ePOS-Print thermal printer (HTTPS)"),
                expect(hc, 9200, "kds", "Kitchen Display System (alt port)"),
            }));
  // The whole answer is in address order, then port order.
  for (std::size_t i = 1; i < found->size(); ++i) {
    const auto& p = (*found)[i - 1];
    const auto& q = (*found)[i];
    const auto last = [](const std::string& h) { return std::stoi(h.substr(h.rfind('.') + 1)); };
    EXPECT_TRUE(last(p.host) < last(q.host) || (p.host == q.host && p.port < q.port)) << p.label << " / " << q.label;
  }
  for (const auto* host : {&a, &b, &c}) {
    for (const auto& device : *host) {
      // Each fake was connected at least once and every connection carried no bytes: discovery
      // only opens and closes.
      const auto got = device->received_after(1);
      EXPECT_FALSE(got.empty()) << device->address() << ":" << device->port() << " was never connected to";
      for (const auto& bytes : got) EXPECT_TRUE(bytes.empty()) << "data reached " << device->address();
    }
  }
  for (const auto& edge : edges) EXPECT_TRUE(edge->received().empty()) << edge->address() << " was tried";
}

TEST(Discovery, PrefixErrorsAndTheTextKeptAsWritten) {
  // Empty or whitespace-only text is "required"; a wrong count of dot-separated parts gives the
  // format message, even with an empty part as in 127..0.0. Otherwise each octet must be digits
  // from 0 to 255, and the error quotes it as written, whether empty, signed or twenty digits
  // long.
  const std::pair<std::string, std::string> cases[] = {
      {"", "subnet_prefix is required (e.g. \"192.168.1\")"},
      {" \t ", "subnet_prefix is required (e.g. \"192.168.1\")"},
      {" 127.0 ", "Invalid subnet prefix '127.0' - expected format: \"192.168.1\""},
      {"127.0.0.0", "Invalid subnet prefix '127.0.0.0' - expected format: \"192.168.1\""},
      {"127..0.0", "Invalid subnet prefix '127..0.0' - expected format: \"192.168.1\""},
      {"127.0.", "Invalid subnet prefix '127.0.' - octet '' is not 0-255"},
      {"127.0.256", "Invalid subnet prefix '127.0.256' - octet '256' is not 0-255"},
      {"127.-0.0", "Invalid subnet prefix '127.-0.0' - octet '-0' is not 0-255"},
      {"127.0.x", "Invalid subnet prefix '127.0.x' - octet 'x' is not 0-255"},
      {"127.0.+", "Invalid subnet prefix '127.0.+' - octet '+' is not 0-255"},
      {"127.0.99999999999999999999", "Invalid subnet prefix '127.0.99999999999999999999' - octet '99999999999999999999' is not 0-255"},
  };
  for (const auto& [prefix, message] : cases) {
    const auto r = hardware::network_scan::discover(prefix, 50);
    ASSERT_FALSE(r) << prefix;
    EXPECT_EQ(r.error(), message);
  }

  // "00" and "+0" read as 0, but the text is used as written, and 127.0.00.n
  // is no address: the device on 127.0.0.x is not found.
  const Devices d = devices_on_free_host(octets(2, 99), quiet({9100}));
  for (const std::string prefix : {"127.0.00", "127.0.+0"}) {
    const auto r = hardware::network_scan::discover(prefix, 50);
    ASSERT_TRUE(r) << r.error();
    // Nothing at all is found, not just our device.
    EXPECT_TRUE(r->empty());
  }
}

TEST(Discovery, TimeOutIsClampedTo50MsUpTo5s) {
  const std::pair<std::uint64_t, std::chrono::milliseconds> clamps[] = {
      {0, 50ms}, {49, 50ms}, {50, 50ms}, {300, 300ms}, {5000, 5000ms}, {5001, 5000ms}, {60000, 5000ms}, {UINT64_MAX, 5000ms}};
  // Below 50 rises to 50, above 5000 falls to 5000, values between are kept, and UINT64_MAX does
  // not wrap.
  for (const auto& [given, used] : clamps) EXPECT_EQ(hardware::network_scan::clamp_timeout(given), used) << given;

  // A listener whose accept queue is full drops new connection requests, so
  // connecting to it lasts exactly the time-out.
  std::optional<int> full;
  std::string host;
  // Takes the first address from .200 to .254 where port 9100 can be bound with the third argument
  // 0.
  for (const int last : octets(200, 254)) {
    host = "127.0.0." + std::to_string(last);
    if ((full = listen_on(host, 9100, 0))) break;
  }
  ASSERT_TRUE(full);
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(9100);
  inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  // The filler's connection takes the only place in the queue, so the scan's own connection to
  // port 9100 stays pending.
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  // 0 clamps to 50 ms and 60000 to 5000 ms, so scan_host must take at least that long; the upper
  // margin is a loose 10 s.
  for (const auto& [given, at_least] : {std::pair{std::uint64_t{0}, 50ms}, std::pair{std::uint64_t{60000}, 5000ms}}) {
    const auto start = std::chrono::steady_clock::now();
    const auto found = hardware::network_scan::scan_host(host, given);
    const auto took = std::chrono::steady_clock::now() - start;
    // A connection still pending at the time-out must not be reported as an open port.
    for (const auto& d : found) EXPECT_NE(d.port, 9100) << "a connection that never completed was reported";
    EXPECT_GE(took, at_least) << given;
    EXPECT_LT(took, at_least + 10s) << given;
  }
  ::close(filler);
  ::close(*full);
}

TEST(Discovery, ThroughTheDispatcher) {
  const Devices d = devices_on_free_host(octets(2, 99), quiet({9999}));
  // The dispatcher takes camelCase keys and passes the prefix and time-out on to discovery.
  const auto r = dispatcher::dispatch_text("discover_network_hardware", R"({"subnetPrefix":"127.0.0","timeoutMs":200})");
  ASSERT_TRUE(*r) << r->error();
  const std::string host = d[0]->address();
  bool seen = false;
  // Other programs may listen on loopback, so only the record for our host and port 9999 is
  // checked.
  for (const auto& record : **r) {
    if (record["host"] == host && record["port"] == 9999) {
      seen = true;
      // Each record serialises with its keys in the order host, port, device_type, label.
      EXPECT_EQ(record.dump(), R"({"host":")" + host + R"(","port":9999,"device_type":"kiosk_display","label":")" +
                                   "Customer-facing kiosk or pole display at " + host + R"(:9999"})");
    }
  }
  EXPECT_TRUE(seen);
  const auto bad = dispatcher::dispatch_text("discover_network_hardware", R"({"subnetPrefix":"10.0","timeoutMs":200})");
  EXPECT_EQ(bad->error(), "Invalid subnet prefix '10.0' - expected format: \"192.168.1\"");
}
