// Brands by USB identity, the known device ports, and the protocol probes
// against small fake devices on loopback.
#include <gtest/gtest.h>

#include <chrono>

#include "devices.hpp"
#include "hardware/brand.hpp"
#include "hardware/probe.hpp"
#include "transport/network.hpp"

using namespace halvo_pos;
using namespace halvo_pos::test;
using namespace std::chrono_literals;
using hardware::brand::classify_thermal_brand;

// The vendor id is tried first and decides whenever it is one of the listed ones, whatever the
// name says. Otherwise the name is searched for brand words, ignoring case and matching on ASCII
// letters, and the first brand in the list's order that appears wins: "Star and Epson combo" gives
// epson though Star comes first in the text.
TEST(Brand, VendorIdDecidesThenTheNameInListOrder) {
  struct Case {
    std::optional<std::uint16_t> vid;
    std::optional<std::string_view> name;
    std::string_view brand;
  };
  // An absent vid or name is nullopt ({} for the name). Datecs and Custom are found only by vendor
  // id, and an accented É breaks the word EPSON, while accents elsewhere in the name do not.
  const Case cases[] = {
      {0x04B8, "Zebra Technologies", "epson"},  // the vendor id wins over the name
      {0x1A86, std::nullopt, "citizen"},
      {0x1A86, "Epson", "citizen"},
      {0x0404, {}, "ncr"},
      {0x0425, {}, "custom"},
      {0x0519, {}, "star"},
      {0x0DD4, {}, "bematech"},
      {0x0FE6, {}, "datecs"},
      {0x154F, {}, "sewoo"},
      {0x20D1, {}, "elgin"},
      {0x2730, {}, "rongta"},
      {std::nullopt, "ZEBRA TECHNOLOGIES", "zebra"},
      {std::nullopt, "STAR MICRONICS", "star"},
      {std::nullopt, "Star and Epson combo", "epson"},  // list order, not position in the name
      {std::nullopt, "BEMATECH / NCR", "bematech"},
      {std::nullopt, "Elgin", "elgin"},
      {std::nullopt, "Citizen Systems", "citizen"},
      {std::nullopt, "Datecs Ltd", "unknown"},  // vendor-id-only brands are not found by name
      {std::nullopt, "Custom Engineering", "unknown"},
      {0x067B, "Epson Inc", "epson"},  // unknown vendor id falls back to the name
      {0x0403, "FTDI", "unknown"},
      {std::nullopt, std::nullopt, "unknown"},
      {0x0403, std::nullopt, "unknown"},
      {std::nullopt, "ÉPSON ÇO", "unknown"},
      {std::nullopt, "Ünïcode EPSON", "epson"},
      {std::nullopt, "\xff\xfe STAR", "star"},  // not UTF-8: still matched on its ASCII letters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_thermal_brand(c.vid, c.name), c.brand)
        << (c.vid ? std::to_string(*c.vid) : "no vid") << " / " << c.name.value_or("no name");
  }
}

// known_ports() must list the ports in exactly this order; device_type_of_port gives "unknown" for
// any port not in the table, including 0 and 9103 beside the Star ports.
TEST(Brand, KnownPortTableInBindingOrder) {
  std::vector<std::uint16_t> ports;
  for (const auto& row : hardware::brand::known_ports()) ports.push_back(row.port);
  EXPECT_EQ(ports, (std::vector<std::uint16_t>{9100, 9101, 9102, 4242, 6101, 9999, 515, 631, 9200, 4999, 8008, 8043}));

  const std::pair<std::uint16_t, std::string_view> types[] = {
      {9100, "thermal_escpos"}, {9101, "star_micronics"}, {9102, "star_micronics"}, {4242, "star_cloudprnt"},
      {6101, "zpl_label"},      {9999, "kiosk_display"},  {515, "network_lpr"},     {631, "network_ipp"},
      {9200, "kds"},            {4999, "kds"},            {8008, "epson_epos"},     {8043, "epson_epos"},
      {80, "unknown"},          {0, "unknown"},           {9103, "unknown"},
  };
  for (const auto& [port, type] : types) EXPECT_EQ(hardware::brand::device_type_of_port(port), type) << port;
}

namespace {

// Connects with probe_connect and throws its error text, so a failed connection fails the test
// instead of handing the probe nothing; the connection is moved out of the result.
transport::network::Connection connect(const FakeDevice& device) {
  auto conn = transport::network::probe_connect(device.address(), device.port(), 2);
  if (!conn) throw std::runtime_error(conn.error());
  return std::move(*conn);
}

template <typename F>
std::chrono::milliseconds timed(F&& f) {
  // steady_clock is monotonic, so clock changes cannot distort the measured time; the result is
  // truncated to whole milliseconds.
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

// The probe sends a three-byte status request and takes any reply byte, even a zero byte, as
// confirmation. The fake reads exactly those three bytes before answering. A silent device costs
// the probe its read time-out; the 3 s bound leaves room for a slow machine.
TEST(EscposProbe, AnyStatusByteConfirmsSilenceAndHangUpDoNot) {
  FakeDevice zero(FakeDevice::answer(3, std::string(1, '\0')));
  EXPECT_TRUE(hardware::probe::probe_escpos_protocol(connect(zero)));
  // received_after waits until the fake's connection has ended, which for answer() is after the
  // probe closes it, so the request is complete here.
  EXPECT_EQ(zero.received_after(1).at(0), (Bytes{0x10, 0x04, 0x01}));

  FakeDevice other(FakeDevice::answer(3, "\x12"));
  EXPECT_TRUE(hardware::probe::probe_escpos_protocol(connect(other)));

  FakeDevice silent(FakeDevice::silent());
  bool answered = true;
  const auto took = timed([&] { answered = hardware::probe::probe_escpos_protocol(connect(silent)); });
  EXPECT_FALSE(answered);
  EXPECT_GE(took, 290ms) << "waits its 300 ms read time-out";
  EXPECT_LT(took, 3s);

  FakeDevice hangs_up(FakeDevice::hang_up());
  EXPECT_FALSE(hardware::probe::probe_escpos_protocol(connect(hangs_up)));
}

TEST(ZplProbe, StxOrNConfirmsAnythingElseDoesNot) {
  // Only the first reply byte counts: STX or an upper-case N confirms, so "X\x02" does not. The
  // first literal is split so that \x02 is not read together with ABC as one longer hex escape.
  const std::pair<std::string, bool> replies[] = {{"\x02" "ABC", true}, {"N", true}, {"n", false}, {"X\x02", false}};
  for (const auto& [reply, confirmed] : replies) {
    FakeDevice zebra(FakeDevice::answer(5, reply));
    EXPECT_EQ(hardware::probe::probe_zpl_protocol(connect(zebra)), confirmed) << reply;
    // Each probe sends the five bytes ~HI\r\n, which is why the fake reads five before replying.
    EXPECT_EQ(zebra.received_after(1).at(0), bytes_of("~HI\r\n"));
  }
  FakeDevice silent(FakeDevice::silent());
  bool answered = true;
  const auto took = timed([&] { answered = hardware::probe::probe_zpl_protocol(connect(silent)); });
  EXPECT_FALSE(answered);
  EXPECT_GE(took, 390ms) << "waits its 400 ms read time-out";
  EXPECT_LT(took, 3s);
  FakeDevice hangs_up(FakeDevice::hang_up());
  EXPECT_FALSE(hardware::probe::probe_zpl_protocol(connect(hangs_up)));
}

TEST(EposProbe, HttpOneStatusLineWithATwoOrFourConfirms) {
  // HTTP/2, a text shorter than a whole HTTP/1 status line, and a non-HTTP banner are all refused.
  const std::pair<std::string, bool> replies[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<ok/>", true},
      {"HTTP/1.1 404 Not Found\r\n\r\n", true},
      {"HTTP/1.0 301 Moved Permanently\r\n", false},  // no 2 or 4 among the bytes read
      {"HTTP/2 200\r\n\r\n", false},
      {"HTTP/1", false},  // too short
      {"SSH-2.0-OpenSSH_9.2\r\n", false},
  };
  for (const auto& [reply, confirmed] : replies) {
    // http() reads up to the blank line that ends the request head, answers and closes.
    FakeDevice epos(FakeDevice::http(reply));
    EXPECT_EQ(hardware::probe::probe_epos_http("127.0.0.1", epos.port()), confirmed) << reply;
    const std::string host = "127.0.0.1:" + std::to_string(epos.port());
    // The request is HTTP/1.0 with a Host header that includes the port, and asks the server to
    // close.
    EXPECT_EQ(epos.received_after(1).at(0),
              bytes_of("GET /cgi-bin/epos/service.cgi HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n"));
  }
}

TEST(EposProbe, FailuresAreFalse) {
  FakeDevice silent(FakeDevice::silent());
  bool answered = true;
  const auto took = timed([&] { answered = hardware::probe::probe_epos_http("127.0.0.1", silent.port()); });
  EXPECT_FALSE(answered);
  EXPECT_GE(took, 790ms) << "waits its 800 ms read time-out";
  EXPECT_LT(took, 4s);

  // A port with nothing listening gives false.
  EXPECT_FALSE(hardware::probe::probe_epos_http("127.0.0.1", closed_port()));
  // Names are never looked up, so nothing leaves the machine.
  EXPECT_FALSE(hardware::probe::probe_epos_http("localhost", silent.port()));
  EXPECT_FALSE(hardware::probe::probe_epos_http("printer.example", 8008));
  EXPECT_FALSE(hardware::probe::probe_epos_http("::1", silent.port()));  // IPv6 only in brackets
  EXPECT_FALSE(hardware::probe::probe_epos_http("127.0.0.1 ", silent.port()));
  // Of the probes above only the first connected to the silent device, so its single connection is
  // the timed one.
  EXPECT_EQ(silent.received_after(1).size(), 1u) << "only the first probe reached the device";
}
