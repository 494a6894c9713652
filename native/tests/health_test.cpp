// The hardware health check end to end: fake printers on loopback addresses
// with the real well-known ports, serial devices through pseudo-terminals.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/health.hpp"
#include "devices.hpp"
#include "dispatcher.hpp"

using namespace halvo_pos;
using namespace halvo_pos::test;
using namespace std::chrono_literals;
using commands::health::DeviceStatus;
using commands::health::HealthCheckConfig;

namespace {

// Addresses of their own, apart from the discovery tests' hosts.
const std::vector<int> kHosts = octets(200, 254);

// Records every delay the health check asks for instead of sleeping, so a test can count the
// retries and check their spacing without waiting for them.
struct Pauses {
  std::vector<std::chrono::milliseconds> seen;
  // The callable captures this, so the Pauses object must outlive every check_hardware or
  // with_retries call that is given it.
  commands::health::Pause pause() {
    return [this](std::chrono::milliseconds d) { seen.push_back(d); };
  }
};

// Probes only a network printer at host:port: the kitchen device is set to "none" and the drawer
// follows the printer, while retry_count keeps its default.
HealthCheckConfig network_printer(const std::string& host, std::uint16_t port) {
  HealthCheckConfig c;
  c.printer_transport = "network";
  c.printer_host = host;
  c.printer_port = port;
  c.kds_transport = "none";
  return c;
}

// Uses the first device started; at() throws if the helper started none.
std::string address_of(const std::vector<std::unique_ptr<FakeDevice>>& devices) { return devices.at(0)->address(); }

// Whether some connection brought exactly this request (a discovery scan
// running beside us may add empty ones).
bool saw(const FakeDevice& device, const Bytes& request) {
  // Polls every 5 ms for up to five seconds, because the fake device may record the request only
  // after check_hardware has already returned.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& got : device.received()) {
      if (got == request) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

}  // namespace

TEST(HealthCheck, PrinterThatAnswersTheStatusRequestIsConfirmedAndTheDrawerMirrorsIt) {
  // The fake printer on port 9100 answers with a status byte, and that reply is what turns "ok"
  // into a confirmed ESC/POS printer.
  auto printer = devices_on_free_host(kHosts, {{9100, FakeDevice::answer(3, "\x16")}});
  const std::string host = address_of(printer);
  Pauses pauses;
  // The first try succeeds, so the recording pause must stay empty: any entry would mean a retry
  // happened.
  const auto report = commands::health::check_hardware(network_printer(host, 9100), pauses.pause());
  const std::string name = host + ":9100";
  EXPECT_EQ(report.printer, (DeviceStatus{name, "ok",
                                          name + " reachable - ESC/POS status byte received - thermal printer confirmed",
                                          "thermal_escpos_confirmed"}));
  EXPECT_EQ(report.drawer, (DeviceStatus{"drawer", "ok", "Drawer shares printer connection", "thermal_escpos_confirmed"}));
  EXPECT_EQ(report.kds, (DeviceStatus{"kds", "not_configured", "No KDS hardware configured", "none"}));
  // 0x10 0x04 0x01 is the ESC/POS real-time status request (DLE EOT 1); the check must send it and
  // no printable data.
  EXPECT_TRUE(saw(*printer[0], {0x10, 0x04, 0x01})) << "asked for the status, printed nothing";
  EXPECT_TRUE(pauses.seen.empty());
}

// The port picks which identification question is asked. A device that stays silent or gives the
// wrong answer still connects, so the status stays "ok" but the device_type lacks the "_confirmed"
// suffix.
TEST(HealthCheck, ProtocolQuestionsByPort) {
  struct Case {
    std::uint16_t port;
    FakeDevice::Script device;
    std::string device_type;
    std::string detail;
  };
  const std::string epos_ok = "HTTP/1.1 200 OK\r\n\r\n";
  // Ports 9101, 4999 and 80 get only the plain TCP connection check, and each of them maps to its
  // own device_type.
  const Case cases[] = {
      {9100, FakeDevice::silent(), "thermal_escpos", "Connected on port 9100 - ESC/POS assumed (no status response)"},
      {6101, FakeDevice::answer(5, "\x02"), "zpl_label_confirmed", "Zebra ZPL response received - label printer confirmed"},
      {6101, FakeDevice::answer(5, "?"), "zpl_label", "Connected on port 6101 - ZPL assumed (no identification response)"},
      {8008, FakeDevice::http(epos_ok), "epson_epos_confirmed", "Epson ePOS-Print HTTP response confirmed"},
      {8043, FakeDevice::http(epos_ok), "epson_epos_confirmed", "Epson ePOS-Print HTTP response confirmed"},
      {8008, FakeDevice::http("HTTP/1.0 301 Moved\r\n"), "epson_epos",
       "Connected on ePOS port - Epson ePOS assumed (no HTTP response)"},
      {9101, FakeDevice::silent(), "star_micronics", "TCP connection established"},
      {4999, FakeDevice::silent(), "kds", "TCP connection established"},
      {80, FakeDevice::silent(), "unknown", "TCP connection established"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh device on a free host, so one case's listener never answers for the
    // next.
    auto device = devices_on_free_host(kHosts, {{c.port, c.device}});
    const std::string name = address_of(device) + ":" + std::to_string(c.port);
    const auto report = commands::health::check_hardware(network_printer(address_of(device), c.port));
    EXPECT_EQ(report.printer, (DeviceStatus{name, "ok", name + " reachable - " + c.detail, c.device_type})) << c.port;
    // The drawer copies the printer's device_type in every case.
    EXPECT_EQ(report.drawer.device_type, c.device_type);
  }
}

TEST(HealthCheck, RetriesAreCountedPerDevice250MsApart) {
  // A refused connection, tried 1 + retry_count times.
  const std::uint16_t refused = closed_port();
  auto config = network_printer("127.0.0.1", refused);
  config.retry_count = 3;
  Pauses pauses;
  auto report = commands::health::check_hardware(config, pauses.pause());
  EXPECT_EQ(report.printer.status, "unreachable");
  EXPECT_EQ(report.printer.message, "Cannot connect to 127.0.0.1:" + std::to_string(refused) + ": Connection refused");
  EXPECT_EQ(report.printer.device_type, "unknown");
  EXPECT_EQ(report.drawer.status, "unreachable");
  // retry_count 3 gives four tries and three pauses of 250 ms, one between each pair of tries and
  // none after the last.
  EXPECT_EQ(pauses.seen, std::vector<std::chrono::milliseconds>(3, 250ms));

  // With zero retries there is a single try and no pause.
  config.retry_count = 0;
  pauses.seen.clear();
  commands::health::check_hardware(config, pauses.pause());
  EXPECT_TRUE(pauses.seen.empty());

  // Not-configured devices are retried too, each with its own budget: the
  // default budget of 1 for a hostless printer, a blank serial drawer and a
  // hostless kitchen device gives three pauses.
  HealthCheckConfig blank;
  blank.printer_transport = "network";
  blank.drawer_transport = "serial";
  // A port made only of spaces counts as missing, yet the report keeps the name exactly as given.
  blank.drawer_serial_port = " ";
  blank.kds_transport = "network";
  blank.kds_port = 4999;
  pauses.seen.clear();
  report = commands::health::check_hardware(blank, pauses.pause());
  // The name is host, a colon and the port; with no host it becomes ":9100", which shows the
  // default printer port.
  EXPECT_EQ(report.printer, (DeviceStatus{":9100", "not_configured", "No host configured", "thermal_escpos"}));
  EXPECT_EQ(report.drawer, (DeviceStatus{" ", "not_configured", "No serial port configured", "none"}));
  EXPECT_EQ(report.kds, (DeviceStatus{":4999", "not_configured", "No host configured", "kds"}));
  // Each not-configured result is retried once under the default budget of 1, so the three devices
  // give three pauses.
  EXPECT_EQ(pauses.seen.size(), 3u);

  // The real pause really waits.
  HealthCheckConfig once;
  once.printer_transport = "network";
  once.kds_transport = "none";
  // Without a pause argument the default pause really sleeps, and one retry of the hostless
  // printer must take at least 250 ms.
  const auto start = std::chrono::steady_clock::now();
  commands::health::check_hardware(once);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

TEST(HealthCheck, RetryStopsAtTheFirstOk) {
  int tries = 0;
  Pauses pauses;
  // With a budget of 5 the probe may run up to six times. Tries 1 and 2 report unreachable and try
  // 3 reports ok, which stops the loop after two pauses.
  const auto result = commands::health::with_retries(
      5,
      [&] {
        ++tries;
        return DeviceStatus{"x", tries < 3 ? "unreachable" : "ok", "", ""};
      },
      pauses.pause());
  EXPECT_EQ(result.status, "ok");
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(pauses.seen.size(), 2u);
}

TEST(HealthCheck, SerialDevicesThroughPseudoTerminals) {
  // Each Pty is a pseudo-terminal pair; path() is the device name that the check opens as if it
  // were a serial port.
  Pty printer, kitchen;
  HealthCheckConfig c;
  c.printer_transport = "serial";
  c.printer_serial_port = printer.path();
  // Baud 0 falls back to 9600, both in the message and in the line speed that is read back below.
  c.printer_baud_rate = 0;
  c.kds_transport = "serial";
  c.kds_serial_port = kitchen.path();
  c.kds_baud_rate = 19200;
  const auto report = commands::health::check_hardware(c);
  EXPECT_EQ(report.printer,
            (DeviceStatus{printer.path(), "ok", "Serial port " + printer.path() + " reachable at 9600 baud", "serial_escpos"}));
  EXPECT_EQ(report.drawer, (DeviceStatus{"drawer", "ok", "Drawer shares printer connection", "serial_escpos"}));
  EXPECT_EQ(report.kds.message, "Serial port " + kitchen.path() + " reachable at 19200 baud");
  // The slave side's termios shows the speed the check set on the port.
  termios tio{};
  ASSERT_EQ(tcgetattr(printer.slave_fd(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), B9600) << "baud 0 opens at 9600";
  // If anything had been written, it would be readable within the 50 ms drain.
  EXPECT_TRUE(printer.drain(50ms).empty()) << "the check writes nothing";

  // Surrounding spaces count as configured and the name is used as given.
  const std::string spaced = " " + printer.path() + " ";
  // probe_serial is called directly, so nothing is retried. The padded path does not exist, so
  // open fails with ENOENT and the message keeps the spaces.
  const auto status = commands::health::probe_serial(spaced, 9600);
  EXPECT_EQ(status, (DeviceStatus{spaced, "unreachable", "Cannot open " + spaced + ": No such file or directory",
                                  "serial_escpos"}));
}

// Transport names must match exactly: "Network", "Serial", " network" and "" are not recognized
// and fall to the not-configured messages.
TEST(HealthCheck, NotConfiguredBranches) {
  struct Case {
    std::string printer_transport;
    std::optional<std::string> printer_name;
    std::string kds_transport;
    DeviceStatus printer;
    DeviceStatus kds;
  };
  const DeviceStatus no_kds{"kds", "not_configured", "No KDS hardware configured", "none"};
  const Case cases[] = {
      {"Network", {}, "none", {"printer", "not_configured", "No printer transport configured", "none"}, no_kds},
      {"", {}, "Serial", {"printer", "not_configured", "No printer transport configured", "none"}, no_kds},
      {"windows", {}, "", {"", "not_configured", "No printer name configured", "windows_spooler"}, no_kds},
      {"windows", "  ", " network", {"  ", "not_configured", "No printer name configured", "windows_spooler"}, no_kds},
      {"windows", "Receipt", "none",
       {"Receipt", "unreachable", "Windows spooler not available on this platform", "windows_spooler"}, no_kds},
  };
  for (const auto& c : cases) {
    HealthCheckConfig config;
    config.printer_transport = c.printer_transport;
    config.printer_name = c.printer_name;
    config.kds_transport = c.kds_transport;
    Pauses pauses;
    // These outcomes come from the config alone, or from the spooler being absent on this
    // platform, so the recording pause must stay empty.
    const auto report = commands::health::check_hardware(config, pauses.pause());
    EXPECT_EQ(report.printer, c.printer) << c.printer_transport;
    EXPECT_EQ(report.drawer, (DeviceStatus{"drawer", c.printer.status, "Drawer shares printer connection",
                                           c.printer.device_type}));
    EXPECT_EQ(report.kds, c.kds);
    EXPECT_TRUE(pauses.seen.empty()) << "nothing here is a device check, so nothing is retried";
  }
}

// On success the reply is dumped as JSON text; on failure the error text is returned with an "ERR
// " prefix.
TEST(HealthCheck, ThroughTheDispatcher) {
  const auto run = [](std::string_view args) {
    const auto r = dispatcher::dispatch_text("check_hardware", args);
    return *r ? (*r)->dump() : "ERR " + r->error();
  };
  // "usb" is not a known printer transport. The output lists printer, drawer and kds in that
  // order, each with the fields name, status, message and device_type.
  EXPECT_EQ(run(R"({"config":{"printer_transport":"usb","kds_transport":"none","retry_count":0}})"),
            R"({"printer":{"name":"printer","status":"not_configured","message":"No printer transport configured","device_type":"none"},)"
            R"("drawer":{"name":"drawer","status":"not_configured","message":"Drawer shares printer connection","device_type":"none"},)"
            R"("kds":{"name":"kds","status":"not_configured","message":"No KDS hardware configured","device_type":"none"}})");
  // kds_transport is required in the config, and its absence is reported as an invalid `config`
  // argument.
  EXPECT_EQ(run(R"({"config":{"printer_transport":"usb","drawer_transport":null}})"),
            "ERR invalid args `config` for command `check_hardware`: missing field `kds_transport`");
}
