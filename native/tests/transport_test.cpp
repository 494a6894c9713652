// Real delivery: a pseudo-terminal stands in for a serial device and a
// loopback listener for a network printer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "commands/drawer.hpp"
#include "commands/kds.hpp"
#include "commands/receipt.hpp"
#include "hardware/kds/formatter.hpp"
#include "hardware/receipt_builder.hpp"
#include "support.hpp"
#include "transport/network.hpp"
#include "transport/serial.hpp"

using namespace halvo_pos;
using namespace halvo_pos::test;
using namespace std::chrono_literals;

TEST(SerialTransport, DeliversExactBytesInRawModeAtTheChosenSpeed) {
  Pty pty;
  Bytes payload;
  for (int i = 0; i < 256; ++i) payload.push_back(static_cast<std::uint8_t>(i));  // CR, LF, XON, XOFF, all of it
  // Every byte value 0 to 255 is sent once, so any translation or swallowing of control bytes by
  // the terminal line discipline would make the drained bytes differ from the payload. The second
  // half then reads the port settings back to check that write_all left 8 data bits, no parity,
  // one stop bit, no hardware flow control, and input, output and local processing all switched
  // off.
  ASSERT_TRUE(transport::serial::write_all(pty.path(), 115200, 2000, payload));
  // drain returns only after 200 ms pass with nothing new, so all 256 bytes are collected in order
  // even if they arrive in several reads.
  EXPECT_EQ(pty.drain(), payload);

  termios tio{};
  // The Pty keeps its own slave descriptor open, so the settings write_all applied can still be
  // read back after it has closed its descriptor.
  ASSERT_EQ(tcgetattr(pty.slave_fd(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), B115200);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST(SerialTransport, OpenFailuresCarryTheSystemText) {
  // The error text ends with the system's message for the failed open. The two functions word
  // their open errors differently, so both forms are pinned here.
  const auto r = transport::serial::write_all("/dev/does-not-exist", 9600, 100, Bytes{1});
  EXPECT_EQ(r.error(), "Cannot open serial port '/dev/does-not-exist': No such file or directory");
  // probe_open is also checked on /dev/null, which opens fine but refuses terminal ioctls, so the
  // failure comes from setting up the port and not from the open.
  EXPECT_EQ(transport::serial::probe_open("/dev/does-not-exist", 9600, 100).error(),
            "Cannot open /dev/does-not-exist: No such file or directory");
  // Not a terminal at all.
  EXPECT_EQ(transport::serial::probe_open("/dev/null", 9600, 100).error(),
            "Cannot open /dev/null: Inappropriate ioctl for device");
}

TEST(SerialTransport, FullBufferEndsWithinTheTimeOutAndFreesThePort) {
  Pty pty;  // nobody reads the master
  // One mebibyte is far more than the pseudo-terminal buffers, so with no reader on the master the
  // write stalls and only the 300 ms limit can end it.
  const Bytes big(1 << 20, 'x');
  const auto start = std::chrono::steady_clock::now();
  const auto r = transport::serial::write_all(pty.path(), 9600, 300, big);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Serial write to '" + pty.path() + "' failed: Operation timed out");
  // The lower bound shows the limit was honoured rather than the write giving up early; the upper
  // bound shows it did not hang.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2s);
  // A successful probe after the time-out shows the failed write released the port instead of
  // keeping it open or held.
  EXPECT_TRUE(transport::serial::probe_open(pty.path(), 9600, 100)) << "the port stays usable after a time-out";
}

TEST(SerialTransport, SecondOpenIsRefusedWhileThePortIsInUse) {
  Pty pty;
  // Hold the port: a write into a pseudo-terminal nobody reads blocks until its time-out.
  auto holder = std::async(std::launch::async, [&] {
    // A 1500 ms limit keeps this writer blocked and holding the port well past the probe made 300
    // ms later.
    return transport::serial::write_all(pty.path(), 9600, 1500, Bytes(1 << 20, 'x'));
  });
  // The pause gives the async writer time to open the port before the second open is tried.
  std::this_thread::sleep_for(300ms);
  const auto second = transport::serial::probe_open(pty.path(), 9600, 100);
  EXPECT_EQ(second.error(), "Cannot open " + pty.path() + ": Device or resource busy");
  // get() waits for the writer to time out and return false, so the port is free again before the
  // final probe.
  EXPECT_FALSE(holder.get());
  EXPECT_TRUE(transport::serial::probe_open(pty.path(), 9600, 100));
}

TEST(NetworkTransport, DeliversExactBytesThenCloses) {
  Listener printer;
  // The payload holds an escape byte and a newline, which must reach the listener untranslated.
  const Bytes payload = bytes_of("hello\x1b@\nprinter");
  ASSERT_TRUE(transport::network::write_all("127.0.0.1", printer.port(), 2, payload));
  ASSERT_EQ(printer.received().size(), 1u);  // the listener saw end of stream, so we closed
  EXPECT_EQ(printer.received()[0], payload);
}

// A zero-length write still connects and closes, so the listener records exactly one connection
// with nothing in it.
TEST(NetworkTransport, EmptyBufferConnectsAndSucceeds) {
  Listener printer;
  ASSERT_TRUE(transport::network::write_all("127.0.0.1", printer.port(), 2, Bytes{}));
  ASSERT_EQ(printer.received().size(), 1u);
  EXPECT_TRUE(printer.received()[0].empty());
}

TEST(NetworkTransport, Failures) {
  // closed_port binds an ephemeral loopback port and closes it at once, so a connect to it is
  // expected to be refused.
  const std::uint16_t port = closed_port();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(transport::network::write_all("127.0.0.1", port, 2, Bytes{1}).error(),
            "Cannot connect to " + address + ": Connection refused");
  EXPECT_EQ(transport::network::probe_connect("127.0.0.1", port, 2).error(),
            "Cannot connect to " + address + ": Connection refused");
  // Names are never looked up, so nothing leaves the machine.
  EXPECT_EQ(transport::network::write_all("printer.local", 9100, 2, Bytes{1}).error(), "Invalid address: printer.local:9100");
  // Host names and the short form 127.1 are refused as invalid addresses rather than resolved, so
  // only full dotted addresses are accepted.
  EXPECT_EQ(transport::network::probe_connect("localhost", 9100, 2).error(), "Invalid address: localhost:9100");
  EXPECT_EQ(transport::network::write_all("127.1", 9100, 2, Bytes{1}).error(), "Invalid address: 127.1:9100");
}

TEST(NetworkTransport, ProbeHandsOverAnOpenConnection) {
  Listener device;
  {
    // The connection probe_connect hands back is written to directly. The listener only sees end
    // of stream when this scope ends, so received() returning shows that destroying conn closed
    // the socket.
    auto conn = transport::network::probe_connect("127.0.0.1", device.port(), 2);
    ASSERT_TRUE(conn);
    const char ping[] = "\x10\x04\x01";
    ASSERT_EQ(::write(conn->fd(), ping, 3), 3);
  }
  EXPECT_EQ(device.received().at(0), bytes_of("\x10\x04\x01"));
}

// The commands end to end on the same stand-ins.
TEST(Delivery, DrawerKickOverSerialAtDefaultSpeed) {
  Pty pty;
  // The path is padded with spaces and the baud is 0; success, the trimmed path in the message and
  // the 9600 read back below show the padding is trimmed and that 0 selects the default speed.
  const auto r = commands::drawer::open_cash_drawer_serial("  " + pty.path() + " ", 0, 5);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Drawer opened via serial " + pty.path());
  // The third argument is the pin: pin 5 gives 0x01 in the third byte here, while pin 2 gives 0x00
  // in the network case below.
  EXPECT_EQ(pty.drain(), (Bytes{0x1B, 0x70, 0x01, 0x19, 0xFA}));
  termios tio{};
  tcgetattr(pty.slave_fd(), &tio);
  EXPECT_EQ(cfgetospeed(&tio), B9600);
}

TEST(Delivery, DrawerKickOverNetwork) {
  Listener drawer;
  const auto r = commands::drawer::open_cash_drawer_network("127.0.0.1", drawer.port(), 2);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Drawer opened via network 127.0.0.1:" + std::to_string(drawer.port()));
  EXPECT_EQ(drawer.received().at(0), (Bytes{0x1B, 0x70, 0x00, 0x19, 0xFA}));
}

TEST(Delivery, DrawerChecksComeBeforeAnyPortIsOpened) {
  Pty pty;
  // Each bad argument is rejected with its own message: pin 3, a blank port name, a baud rate
  // outside the list, a host containing a colon and port 0.
  EXPECT_EQ(commands::drawer::open_cash_drawer_serial(pty.path(), 9600, 3).error(), "Drawer pin must be 2 or 5, got 3");
  EXPECT_EQ(commands::drawer::open_cash_drawer_serial(" ", 9600, 3).error(), "Serial port name is required");
  EXPECT_EQ(commands::drawer::open_cash_drawer_serial(pty.path(), 14400, 3).error(),
            "Unsupported baud rate 14400 (allowed: [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400])");
  EXPECT_EQ(commands::drawer::open_cash_drawer_network("1.2.3.4:80", 9100, 3).error(),
            "Host '1.2.3.4:80' contains invalid characters");
  EXPECT_EQ(commands::drawer::open_cash_drawer_network("127.0.0.1", 0, 3).error(), "Port must be non-zero");
  // Nothing reached the pseudo-terminal, although it was a valid path in three of the calls, so
  // all checks run before any device is opened.
  EXPECT_TRUE(pty.drain(50ms).empty());
}

TEST(Delivery, KitchenTicketSerialAndNetworkDifferOnlyByFormFeed) {
  hardware::kds::formatter::KdsTicket t;
  t.order_number = "42";
  t.items = {{"Burger", 2, std::nullopt, {"No onion"}}};

  Pty pty;
  const auto serial = commands::kds::send_kds_ticket_serial(pty.path(), 19200, t);
  ASSERT_TRUE(serial) << serial.error();
  EXPECT_EQ(*serial, "KDS ticket sent to serial " + pty.path());
  const Bytes over_serial = pty.drain();

  Listener kitchen;
  // The padded host succeeds and shows up trimmed in the message.
  const auto network = commands::kds::send_kds_ticket_network(" 127.0.0.1 ", kitchen.port(), t);
  ASSERT_TRUE(network) << network.error();
  EXPECT_EQ(*network, "KDS ticket sent to 127.0.0.1:" + std::to_string(kitchen.port()));
  Bytes expected = over_serial;
  // The network copy must equal the serial bytes plus one trailing 0x0C, while the serial copy
  // ends with a newline.
  expected.push_back(0x0C);
  EXPECT_EQ(kitchen.received().at(0), expected);
  EXPECT_EQ(over_serial.back(), '\n');
}

TEST(Delivery, ReceiptOverNetworkAndSerial) {
  hardware::receipt_builder::ReceiptData r;
  r.business_name = "Cafe";
  r.order_number = "1";
  r.items = {{"Tea", 1, 2, 2, {}, std::nullopt}};
  r.subtotal = r.total = r.amount_paid = 2;
  r.payment_method = "cash";
  r.open_drawer = true;

  Listener printer;
  // The third field of the config is the port for network targets and the baud rate for serial
  // ones, as the baud error in the next test shows.
  const auto sent = commands::receipt::print_receipt({"network", "127.0.0.1", printer.port()}, r);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(*sent, "Receipt sent to network 127.0.0.1:" + std::to_string(printer.port()));
  const Bytes got = printer.received().at(0);
  // With open_drawer set, the last twelve bytes begin with the same five bytes the pin-2 drawer
  // command sends over the network.
  EXPECT_EQ(Bytes(got.end() - 12, got.end()),
            (Bytes{0x1B, 0x70, 0x00, 0x19, 0xFA, 0x1B, 0x64, 0x04, 0x1D, 0x56, 0x41, 0x03}));

  Pty pty;
  const auto serial = commands::receipt::print_receipt({"serial", pty.path(), std::nullopt}, r);
  ASSERT_TRUE(serial) << serial.error();
  EXPECT_EQ(*serial, "Receipt sent to serial " + pty.path());
  const Bytes over_serial = pty.drain();
  // The serial copy has the same length as the network one, and with no baud given the port runs
  // at 9600.
  EXPECT_EQ(over_serial.size(), got.size());
  termios tio{};
  tcgetattr(pty.slave_fd(), &tio);
  EXPECT_EQ(cfgetospeed(&tio), B9600);
}

TEST(Delivery, ReceiptTransportChoice) {
  hardware::receipt_builder::ReceiptData r;
  r.business_name = "Cafe";
  r.items = {{"Tea", 1, 2, 2, {}, std::nullopt}};
  r.subtotal = r.total = r.amount_paid = 2;
  // Transport names are matched exactly, so "Serial" is unknown. The Windows spooler is refused on
  // this platform, a blank Windows name, port 0, port 70000, an empty host, baud 14400 and an
  // empty serial port each get their own message.
  const std::pair<commands::receipt::PrinterConfig, std::string> cases[] = {
      {{"Serial", "/dev/ttyS0", std::nullopt}, "Unknown transport: 'Serial'"},
      {{"usb", "x", std::nullopt}, "Unknown transport: 'usb'"},
      {{"windows", "Receipt Printer", std::nullopt},
       "Windows spooler transport is only available on Windows. Use 'serial' or 'network'."},
      {{"windows", "  ", std::nullopt}, "Windows printer name is required"},
      {{"network", "127.0.0.1", 0}, "Port must be non-zero"},
      {{"network", "127.0.0.1", 70000}, "Port 70000 is out of range (1-65535)"},
      {{"network", "", 9100}, "Host is required"},
      {{"serial", "/dev/ttyS0", 14400},
       "Unsupported baud rate 14400 (allowed: [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400])"},
      {{"serial", "", 9600}, "Serial port name is required"},
  };
  for (const auto& [config, message] : cases) {
    EXPECT_EQ(commands::receipt::print_receipt(config, r).error(), message) << config.transport << " " << config.target;
  }
  // Validation comes first, before the transport is even looked at.
  r.total = 3;
  // rfind at position 0 tests that the message starts with "Receipt totals". An unknown transport
  // that would otherwise fail proves the receipt is checked first.
  EXPECT_EQ(commands::receipt::print_receipt({"Serial", "", std::nullopt}, r).error().rfind("Receipt totals", 0), 0u);
}

TEST(Delivery, NetworkReceiptDefaultsToPort9100) {
  hardware::receipt_builder::ReceiptData r;
  r.business_name = "Cafe";
  r.items = {{"Tea", 1, 2, 2, {}, std::nullopt}};
  r.subtotal = r.total = r.amount_paid = 2;
  std::uint16_t used = 0;
  // Only the middle member of Delivery is given a callable; it records the port instead of
  // sending, so nothing is contacted. The other two members are null.
  const commands::Delivery capture{nullptr, [&](std::string_view, std::uint16_t port, int timeout_s,
                                                std::span<const std::uint8_t>) -> Status {
                                     used = port;
                                     // Network receipts are sent with an 8-second time-out.
                                     EXPECT_EQ(timeout_s, 8);
                                     // An empty Status counts as success for print_receipt.
                                     return {};
                                   },
                                   nullptr};
  ASSERT_TRUE(commands::receipt::print_receipt({"network", "127.0.0.9", std::nullopt}, r, capture));
  EXPECT_EQ(used, 9100);
}
